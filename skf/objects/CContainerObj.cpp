// SPDX-License-Identifier: Apache-2.0
// SKF objects: the container's records, its session-key handles, the
// identifier map, the container naming rule and the certificate id and
// label, plus the key operations the token does not offer.
#include "skf/objects/CContainerObj.h"

#include <cstring>

#include "skf/objects/SkfCommon.h"
#include "skf/objects/SkfIndex.h"
#include "utility/crypto/facade/crypto_facade.h"
#include "utility/x509/X509Certificate.h"

using namespace skfobj;

// A new container starts typeless, with no SKF_SetSymmKey key (algorithm and mode -1) and no fresh
// key.
CContainerObj::CContainerObj()
    : m_keyFresh(0),
      m_symmAlg(-1),
      m_symmMode(-1),
      m_hCtn(nullptr),
      m_ctntype(CTN_TYPE_NONE)
{
}

CContainerObj::~CContainerObj() = default;

void CContainerObj::setKeyHandle(Handle sign, Handle exch, Handle sessionObj)
{
    // m_SigExcKey mirrors the signing key; importECCKeyPair opens the envelope with it. The first
    // session-key record gets sessionObj, and nothing is appended when no index is free.
    m_hSigKey = sign;
    m_SigExcKey = sign;
    m_hExcKey = exch;
    void* hKey = nullptr;
    if (genSessionKeyHandle(&hKey)) m_sessionKeys.push_back({hKey, sessionObj});
}

bool CContainerObj::genSessionKeyHandle(void** phKey)
{
    // Gathers the low byte of every existing key handle's code, so allocIndex can pick an index
    // (limit 255) not in use. The index is ORed into the container handle's code; for example,
    // code 0x1200 with index 3 gives 0x1203.
    std::vector<unsigned int> used;
    for (const SessionKey& k : m_sessionKeys)
        used.push_back(static_cast<unsigned int>(tok::skf::handleCode(k.hKey) & 0xFF));
    unsigned int index = 0;
    if (!tok::skf::allocIndex(used, 255, index)) {
        *phKey = nullptr;
        return false;
    }
    *phKey = tok::skf::codeHandle(tok::skf::handleCode(m_hCtn) | index);
    return true;
}

void CContainerObj::setSessionKeyHandle(int i, Handle obj, void* hKey)
{
    // A negative index is ignored. Growing the vector fills any skipped slots with a null handle
    // and an invalid object.
    if (i < 0) return;
    if (static_cast<size_t>(i) >= m_sessionKeys.size()) m_sessionKeys.resize(i + 1);
    m_sessionKeys[i] = {hKey, obj};
}

Handle CContainerObj::getSessionKeyInnerHandle(void* hKey) const
{
    // Linear search. An unknown handle yields a default Handle, which the header treats as naming
    // no token object.
    for (const SessionKey& k : m_sessionKeys)
        if (k.hKey == hKey) return k.hObj;
    return Handle();
}

bool CContainerObj::getAlgInfo(unsigned int algId, int& algType, int& mode, unsigned int& keyLen)
{
    // The bits above the low byte pick the algorithm and the low byte picks the mode; the key
    // length is 16 for every match. For example, 0x402 gives SM4 in CBC, while 0x10401 fails the
    // first switch.
    switch (algId & 0xFFFFFF00u) {
    case 0x100: algType = ALG_SM1; break;
    case 0x200: algType = ALG_SSF33; break;
    case 0x400: algType = ALG_SM4; break;
    default: return false;
    }
    switch (algId & 0xFF) {
    case 0x01: mode = MODE_ECB; break;
    case 0x02: mode = MODE_CBC; break;
    case 0x04: mode = MODE_CFB; break;
    case 0x08: mode = MODE_OFB; break;
    default: return false;
    }
    keyLen = 16;
    return true;
}

bool CContainerObj::isRealConName(const ByteArray& serial, int type, const ByteArray& name)
{
    // The suffix may appear anywhere in the name. Type 0 takes either suffix, type 1 only _RSA,
    // and any other type only _SM2. With serial "K1", "K1_SM2" passes for type 2, but "X_SM2"
    // fails unless the serial is empty.
    const bool rsa = name.indexOf(ByteArray("_RSA"), 0) >= 0;
    const bool sm2 = name.indexOf(ByteArray("_SM2"), 0) >= 0;
    const bool suffix = type == CTN_TYPE_NONE ? (rsa || sm2) : type == CTN_TYPE_RSA ? rsa : sm2;
    if (!suffix) return false;
    return serial.isEmpty() || name.startsWith(serial);
}

ULONG CContainerObj::GetCertID(const unsigned char* cert, unsigned int len, unsigned char* out,
                               unsigned int* outLen)
{
    // The input value of *outLen is not checked. A non-null out must have room for 20 bytes, and a
    // null out just reports the length.
    ByteArrayBuffer digest(20);
    if (cert == nullptr || len == 0 || CalcSha1(digest, ByteArray(cert, len)) != 0) return SAR_FAIL;
    if (out) std::memcpy(out, digest.data(), 20);
    if (outLen) *outLen = 20;
    return SAR_OK;
}

bool CContainerObj::GetCertLabel(const unsigned char* cert, unsigned int len, char* out,
                                 unsigned int* outLen)
{
    CX509Certificate x509;
    // *outLen goes in as the room in out and comes back as the name length. No terminating zero is
    // written, and a null out only reports the length when the name fits.
    if (cert == nullptr || len == 0 || !x509.loadFromData(cert, len)) return false;
    const ByteArray name = x509.subject().getCommonName();
    if (name.isEmpty() || outLen == nullptr || name.length() > *outLen) return false;
    if (out) std::memcpy(out, name.data(), name.length());
    *outLen = name.length();
    return true;
}

bool CContainerObj::isTrade(const ByteArray&) { return false; }

ULONG CContainerObj::importRSAKeyPair(unsigned int, unsigned char*, unsigned int, unsigned char*,
                                      unsigned int, UKeyPin&)
{
    // An SM2 container refuses an RSA import with SAR_FAIL; every other type gets
    // SAR_NOTSUPPORTYETERR.
    return m_ctntype == CTN_TYPE_SM2 ? SAR_FAIL : SAR_NOTSUPPORTYETERR;
}

ULONG CContainerObj::generateAgreementDataWithECC(unsigned int, ECCPUBLICKEYBLOB*,
                                                  unsigned char*, unsigned int, void**)
{
    // The mirror of the RSA import: RSA containers get SAR_FAIL, and others get
    // SAR_NOTSUPPORTYETERR.
    return m_ctntype == CTN_TYPE_RSA ? SAR_FAIL : SAR_NOTSUPPORTYETERR;
}

ULONG CContainerObj::generateAgreementDataAndKeyWithECC(unsigned int, ECCPUBLICKEYBLOB*,
                                                        ECCPUBLICKEYBLOB*, ECCPUBLICKEYBLOB*,
                                                        unsigned char*, unsigned int,
                                                        unsigned char*, unsigned int, void**)
{
    return m_ctntype == CTN_TYPE_RSA ? SAR_FAIL : SAR_NOTSUPPORTYETERR;
}

UKeyError CContainerObj::writeRecord(int soType, Handle sign, Handle exch)
{
    // The whole record is rebuilt from this container's name and overwrites the token's copy.
    // Callers therefore pass the current handle for the role they leave unchanged.
    ContainerInfo info;
    info._name = m_ctnName;
    info._hSignObj = sign;
    info._hExObj = exch;
    info._soType = soType;
    return T_UpdateContainerInfo(m_devHandle, info);
}
