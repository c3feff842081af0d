// SPDX-License-Identifier: Apache-2.0
#pragma GCC diagnostic ignored "-Wunused-parameter"
// SKF objects: placeholder bodies until each operation is built.
#include "skf/objects/CDeviceObj.h"
#include "skf/objects/SkfAttributeWrap.h"

void CContainerObj::setKeyHandle(Handle sign, Handle exch, Handle sessionObj) {  }
// Returns SAR_FAIL and leaves blob untouched, so a caller must check the code before reading the
// public key.
ULONG CContainerObj::genRSAKeyPair(unsigned int bits, RSAPUBLICKEYBLOB* blob, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::genECCKeyPair(unsigned int alg, ECCPUBLICKEYBLOB* blob, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::importECCKeyPair(ENVELOPEDKEYBLOB* env, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::importRSAKeyPair(unsigned int symAlgId, unsigned char* wrappedKey, unsigned int wrappedKeyLen, unsigned char* encryptedData, unsigned int encryptedDataLen, UKeyPin& pin) { return SAR_FAIL; }
// The length is not written either, so a caller that first asks for the size gets SAR_FAIL and
// keeps its own *len.
ULONG CContainerObj::exportPublicKey(bool sign, unsigned char* blob, unsigned int* len) { return SAR_FAIL; }
ULONG CContainerObj::importCertificate(bool sign, unsigned char* cert, unsigned int len, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::exportCertificate(bool sign, unsigned char* cert, unsigned int* len, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::generateAgreementDataWithECC(unsigned int algId, ECCPUBLICKEYBLOB* tempPub, unsigned char* id, unsigned int idLen, void** phAgreement) { return SAR_FAIL; }
ULONG CContainerObj::generateAgreementDataAndKeyWithECC(unsigned int algId, ECCPUBLICKEYBLOB* sponsorPub, ECCPUBLICKEYBLOB* sponsorTempPub, ECCPUBLICKEYBLOB* tempPub, unsigned char* id, unsigned int idLen, unsigned char* sponsorId, unsigned int sponsorIdLen, void** phKey) { return SAR_FAIL; }
ULONG CContainerObj::GetCertID(const unsigned char* cert, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
// Returns false with out and *outLen as the caller passed them.
bool CContainerObj::GetCertLabel(const unsigned char* cert, unsigned int len, char* out, unsigned int* outLen) { return false; }
// Both checks answer false for any input, so a caller that branches on trade data or on a real
// container name always takes the false path.
bool CContainerObj::isTrade(const ByteArray& data) { return false; }
bool CContainerObj::isRealConName(const ByteArray& serial, int type, const ByteArray& name) { return false; }
ULONG CContainerObj::RSASignData(bool trade, bool hostHash, bool utf8, unsigned int algType, unsigned char* data, unsigned int len, unsigned char* sig, unsigned int* sigLen, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::ECCSignData(bool trade, bool utf8, unsigned char* data, unsigned int len, ECCSIGNATUREBLOB* sig, UKeyPin& pin) { return SAR_FAIL; }
// Returns false and does not set *phKey, which keeps whatever the caller stored there.
bool CContainerObj::genSessionKeyHandle(void** phKey) { return false; }
void CContainerObj::setSessionKeyHandle(int i, Handle obj, void* hKey) {  }
// Gives a default-constructed Handle for every hKey, null included.
Handle CContainerObj::getSessionKeyInnerHandle(void* hKey) const { return Handle(); }
// Returns false; algType, mode and keyLen keep the values the caller put in them.
bool CContainerObj::getAlgInfo(unsigned int algId, int& algType, int& mode, unsigned int& keyLen) { return false; }
ULONG CContainerObj::RSAExportSessionKey(unsigned int algId, RSAPUBLICKEYBLOB* pub, unsigned char* out, unsigned int* outLen, void** phKey, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::ECCExportSessionKey(unsigned int algId, ECCPUBLICKEYBLOB* pub, ECCCIPHERBLOB* out, void** phKey, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::importSessionKey(unsigned int algId, unsigned char* wrapped, unsigned int len, void** phKey, UKeyPin& pin) { return SAR_FAIL; }
ULONG CContainerObj::eccPubEncrypt(unsigned char* data, unsigned int len, ECCCIPHERBLOB* out) { return SAR_FAIL; }
ULONG CContainerObj::encryptInit(void* hKey, BLOCKCIPHERPARAM param) { return SAR_FAIL; }
ULONG CContainerObj::decryptInit(void* hKey, BLOCKCIPHERPARAM param) { return SAR_FAIL; }
ULONG CContainerObj::encrypt(void* hKey, unsigned char* in, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::decrypt(void* hKey, unsigned char* in, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::encryptUpdate(void* hKey, unsigned char* in, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::decryptUpdate(void* hKey, unsigned char* in, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::encryptFinal(void* hKey, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::decryptFinal(void* hKey, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::macInit(void* hKey, BLOCKCIPHERPARAM* param, void** phMac) { return SAR_FAIL; }
ULONG CContainerObj::mac(void* hMac, unsigned char* data, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::macUpdate(void* hMac, unsigned char* data, unsigned int len) { return SAR_FAIL; }
ULONG CContainerObj::macFinal(void* hMac, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
// Does nothing, so m_symmAlg and m_symmMode keep their current values.
void CContainerObj::forgetSymmKey() {  }
ULONG CContainerObj::symmOneShot(bool encrypting, unsigned char* in, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::symmOnToken(Handle key, unsigned char* in, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::finalOnToken(void* hKey, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CContainerObj::updateOnToken(void* hKey, unsigned char* in, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
// Returns UKeyError(-1), the same code the two Wrap_T_ functions at the end return.
UKeyError CContainerObj::writeRecord(int soType, Handle sign, Handle exch) { return UKeyError(-1); }
ULONG CContainerObj::readPublicValue(Handle key, ByteArrayBuffer& value) { return SAR_FAIL; }
Handle CContainerObj::keyForExport(bool sign) const { return Handle(); }
ULONG CContainerObj::moveKeyToRealContainer(bool sign, Handle moved, UKeyPin& pin) { return SAR_FAIL; }

// Returns SAR_FAIL without writing *retry, so a caller that prints the remaining tries shows its
// own initial value.
ULONG CApplicationObj::verifyPIN(unsigned int type, UKeyPin& pin, unsigned int* retry) { return SAR_FAIL; }
ULONG CApplicationObj::changPIN(unsigned int type, char* oldPin, char* newPin, unsigned int* retry) { return SAR_FAIL; }
ULONG CApplicationObj::getPinInfo(unsigned int type, unsigned int* maxRetry, unsigned int* remainRetry, bool* isDefault) { return SAR_FAIL; }
ULONG CApplicationObj::unblockPIN(char* adminPin, char* newUserPin, unsigned int* retry) { return SAR_FAIL; }
ULONG CApplicationObj::clearSecureState() { return SAR_FAIL; }
ULONG CApplicationObj::createContainer(char* name, int type, void** phCtn) { return SAR_FAIL; }
ULONG CApplicationObj::deleteContainer(char* name) { return SAR_FAIL; }
ULONG CApplicationObj::openContainer(char* name, void** phCtn) { return SAR_FAIL; }
ULONG CApplicationObj::closeContainer(void* hCtn) { return SAR_FAIL; }
ULONG CApplicationObj::enumContainer(char* list, unsigned int* len) { return SAR_FAIL; }
// Returns false and leaves *ctn unset; a caller must not dereference it after this.
bool CApplicationObj::getCtnObj(void* hCtn, CContainerObj** ctn) { return false; }
ULONG CApplicationObj::getContainerName(void* hCtn, ByteArray& name) { return SAR_FAIL; }
// Returns false with hCtn unchanged.
bool CApplicationObj::openVirtualContainer(void*& hCtn) { return false; }
ULONG CApplicationObj::resetUnUsedKey(bool isSM2, ByteArray ctnName, ByteArray& out) { return SAR_FAIL; }
// The vector parameter is taken by value, so each call copies the whole list even though nothing
// reads it.
bool CApplicationObj::MID_ResetUnusedObj(bool isSM2, ByteArray ctnName, std::vector<ContainerInfo> containers) { return false; }
ULONG CApplicationObj::createRealContainer(bool isSM2, ByteArray ctnName, ByteArray& realName) { return SAR_FAIL; }
bool CApplicationObj::genRealCon(bool isSM2, std::vector<ContainerInfo> containers, ByteArray& realName) { return false; }
bool CApplicationObj::FindConSpecial(bool isSM2, std::vector<ContainerInfo>& containers, ByteArray& name, ContainerInfo& info) { return false; }
ULONG CApplicationObj::createFile(char* name, unsigned int readRights, unsigned int writeRights) { return SAR_FAIL; }
ULONG CApplicationObj::deleteFile(char* name) { return SAR_FAIL; }
ULONG CApplicationObj::enumFiles(char* list, unsigned int* len) { return SAR_FAIL; }
ULONG CApplicationObj::getFileInfo(char* name, FILEATTRIBUTE* info) { return SAR_FAIL; }
ULONG CApplicationObj::readFile(char* name, unsigned int offset, unsigned int size, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CApplicationObj::writeFile(char* name, unsigned int offset, unsigned char* data, unsigned int size) { return SAR_FAIL; }
// The vector is neither cleared nor filled, so the caller gets back exactly what it passed in.
void CApplicationObj::getContainerSecureObjectHandles(std::vector<Handle>& out) {  }
void CApplicationObj::registerAllSecureObjects() {  }
// Returns false without writing *phCtn.
bool CApplicationObj::newContainerHandle(void** phCtn) const { return false; }
void CApplicationObj::appendContainer(const ByteArray& name, void* hCtn, const ContainerInfo& info, int type) {  }
void CApplicationObj::dropOpenContainers(const ByteArray& name) {  }

// Returns false and leaves *app as it was.
bool CDeviceObj::getAppObj(void* hApp, CApplicationObj** app) { return false; }
ULONG CDeviceObj::getDevInfo(DEVINFO* info) { return SAR_FAIL; }
ULONG CDeviceObj::setDevInfo(char* label) { return SAR_FAIL; }
ULONG CDeviceObj::initDev() { return SAR_FAIL; }
// Returns SAR_FAIL and does not fill out; the caller's buffer keeps its old bytes.
ULONG CDeviceObj::genRandom(unsigned char* out, unsigned int n) { return SAR_FAIL; }
ULONG CDeviceObj::enumApplication(char* list, unsigned int* len) { return SAR_FAIL; }
ULONG CDeviceObj::openApplication(char* name, void** phApp) { return SAR_FAIL; }
ULONG CDeviceObj::closeApplication(void* hApp) { return SAR_FAIL; }
ULONG CDeviceObj::createApplication(char* name, char* adminPin, unsigned int adminRetry, char* userPin, unsigned int userRetry, unsigned int createFileRights, void** phApp) { return SAR_FAIL; }
ULONG CDeviceObj::deleteApplication(char* name) { return SAR_FAIL; }
ULONG CDeviceObj::changeDevAuthKey(unsigned char* key, unsigned int len) { return SAR_FAIL; }
ULONG CDeviceObj::devAuth(unsigned char* data, unsigned int len) { return SAR_FAIL; }
ULONG CDeviceObj::digestInit(unsigned int alg, ECCPUBLICKEYBLOB* pub, unsigned char* id, unsigned int idLen, void** phHash) { return SAR_FAIL; }
ULONG CDeviceObj::digestUpdate(void* hHash, unsigned char* data, unsigned int len) { return SAR_FAIL; }
ULONG CDeviceObj::digest(void* hHash, unsigned char* data, unsigned int len, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CDeviceObj::digestFinal(void* hHash, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CDeviceObj::setSymmKey(unsigned char* key, unsigned int alg, void** phKey) { return SAR_FAIL; }
ULONG CDeviceObj::RSAVerify(RSAPUBLICKEYBLOB* pub, unsigned char* data, unsigned int dataLen, unsigned char* sig, unsigned int sigLen) { return SAR_FAIL; }
ULONG CDeviceObj::ECCVerify(ECCPUBLICKEYBLOB* pub, unsigned char* data, unsigned int dataLen, ECCSIGNATUREBLOB* sig) { return SAR_FAIL; }
ULONG CDeviceObj::genExtRSAKey(unsigned int bits, RSAPRIVATEKEYBLOB* blob) { return SAR_FAIL; }
ULONG CDeviceObj::extRSAPubKeyOperation(RSAPUBLICKEYBLOB* pub, unsigned char* in, unsigned int inLen, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CDeviceObj::extRSAPriKeyOperation(RSAPRIVATEKEYBLOB* pri, unsigned char* in, unsigned int inLen, unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }
ULONG CDeviceObj::extECCEncrypt(ECCPUBLICKEYBLOB* pub, unsigned char* plain, unsigned int plainLen, ECCCIPHERBLOB* cipher) { return SAR_FAIL; }
ULONG CDeviceObj::extECCDecrypt(ECCPRIVATEKEYBLOB* pri, ECCCIPHERBLOB* cipher, unsigned char* plain, unsigned int* plainLen) { return SAR_FAIL; }
ULONG CDeviceObj::extECCSign(ECCPRIVATEKEYBLOB* pri, unsigned char* data, unsigned int dataLen, ECCSIGNATUREBLOB* sig) { return SAR_FAIL; }
ULONG CDeviceObj::extECCVerify(ECCPUBLICKEYBLOB* pub, unsigned char* data, unsigned int dataLen, ECCSIGNATUREBLOB* sig) { return SAR_FAIL; }
// Gives -1 for every algorithm and buffer; text and utf8 are not written.
int CDeviceObj::isSignFormat(unsigned int alg, const unsigned char* data, unsigned int len, ByteArray& text, bool& utf8) { return -1; }
bool CDeviceObj::isTradeData(const unsigned char* data, unsigned int len) { return false; }
bool CDeviceObj::isXmlFormat(const char* data, unsigned int len, ByteArray& text, bool& utf8) { return false; }
bool CDeviceObj::isOldFormat(const char* data, unsigned int len, ByteArray& text, bool& utf8) { return false; }
bool CDeviceObj::isTradeAlgo(unsigned int alg) { return false; }
// Returns false without writing out, so out holds no converted string afterwards.
bool CDeviceObj::utf8_to_gbk(char* in, char* out, std::size_t outCapacity) { return false; }
ULONG CDeviceObj::newApplication(const ByteArray& name, void** phApp) { return SAR_FAIL; }
// Does nothing; m_hashHandle and m_hashAlg stay as they were.
void CDeviceObj::endDigest() {  }
ULONG CDeviceObj::finishDigest(unsigned char* out, unsigned int* outLen) { return SAR_FAIL; }

// A new container starts with no container handle, m_keyFresh and m_ctntype at 0, and the
// symmetric algorithm and mode fields at -1.
CContainerObj::CContainerObj() : m_keyFresh(0), m_symmAlg(-1), m_symmMode(-1), m_hCtn(nullptr), m_ctntype(0) {}
// The defaulted destructor only destroys the members; it closes no token handle.
CContainerObj::~CContainerObj() = default;
CApplicationObj::CApplicationObj() : m_appHandle(nullptr) {}
const char* const CApplicationObj::VIRTUAL_CONTAINER_NAME = "VORN_VIRTUAL_CONTAINER_PELTA";
// The test hosts open an application by this same text (APP_NAME in dual_sign_host.c and the
// literal in reload_host.c), so changing it means changing them too.
const char* const CDeviceObj::APPLICATION_NAME = "SAVIX_APPLICATION_SM2";
// A new device has no external device handle, no hash handle, and m_hashAlg at -1.
CDeviceObj::CDeviceObj() : m_extDevHandle(nullptr), m_hashHandle(nullptr), m_hashAlg(-1) {}
CDeviceObj::~CDeviceObj() = default;
// Unnamed parameters need no warning suppression; the output map is left exactly as passed.
UKeyError Wrap_T_ReadObjAttribute(Handle, Handle, std::map<int, ByteArrayBuffer>&, UKeyPin&) { return UKeyError(-1); }
// Returns the same UKeyError(-1) as the read wrapper, whatever the attribute map holds.
UKeyError Wrap_T_UpdateObjAttribute(Handle, Handle, const std::map<int, ByteArray>&, UKeyPin&) { return UKeyError(-1); }
