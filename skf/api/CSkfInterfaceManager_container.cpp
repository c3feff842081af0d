// SPDX-License-Identifier: Apache-2.0
// SKF library, interface manager: containers, key generation and the key
// and certificate calls that take the token's cached PIN. Where an
// application call may change its container table, the container is
// resolved again from its handle afterwards: no object pointer survives it.
#include "skf/api/CSkfInterfaceManager.h"

// The owning token and the application are both resolved before anything runs. A token that is not
// logged in is logged in first through verifyPIN, and the application is then looked up again from
// its handle so the create runs on the object the handle names after that call. The new container
// starts with CTN_TYPE_NONE.
ULONG CSkfInterfaceManager::createContainer(void* hApp, char* name, void** phCtn)
{
    CApplicationObj* app = nullptr;
    DevInfo* dev = ownerOf(hApp);
    if (!dev || !getAppObjByAppHandle(hApp, &app)) return SAR_INVALIDHANDLEERR;
    if (!dev->loggedIn) {
        ULONG tries = 0;
        // Any failure from verifyPIN is returned unchanged. The retry count it reports is
        // discarded.
        ULONG rv = verifyPIN(hApp, 1, nullptr, &tries);
        if (rv != SAR_OK) return rv;
        if (!getAppObjByAppHandle(hApp, &app)) return SAR_INVALIDHANDLEERR;
    }
    return app->createContainer(name, CContainerObj::CTN_TYPE_NONE, phCtn);
}

ULONG CSkfInterfaceManager::deleteContainer(void* hApp, char* name)
{
    return withApp(hApp, [&](CApplicationObj& a) { return a.deleteContainer(name); });
}

ULONG CSkfInterfaceManager::openContainer(void* hApp, char* name, void** phCtn)
{
    return withApp(hApp, [&](CApplicationObj& a) { return a.openContainer(name, phCtn); });
}

// The application is found by masking the container handle. For example, 0x80112345 masks with
// 0x8FFF0000 to application 0x80110000, and that masks with 0xFFF00000 to device 0x80100000, which
// is index 1. The application then closes the container by its full handle.
ULONG CSkfInterfaceManager::closeContainer(void* hCtn)
{
    CApplicationObj* app = nullptr;
    if (!getAppObjByCtnHandle(hCtn, &app)) return SAR_INVALIDHANDLEERR;
    return app->closeContainer(hCtn);
}

ULONG CSkfInterfaceManager::enumContainer(void* hApp, char* list, ULONG* len)
{
    return withApp(hApp, [&](CApplicationObj& a) { return a.enumContainer(list, len); });
}

ULONG CSkfInterfaceManager::getContainerType(void* hCtn, ULONG* type)
{
    // Once the handle resolves, the result is always SAR_OK, with the container's type enum cast
    // to ULONG.
    return withCtn(hCtn, [&](CContainerObj& c) {
        *type = static_cast<ULONG>(c.getCtnType());
        return ULONG(SAR_OK);
    });
}

namespace {
/// Shared steps of the two key generations: tidy the application, then
/// generate in the container resolved afresh.
template <class Manager, class Gen>
ULONG generateIn(Manager& m, void* hCtn, bool isSM2, Gen&& gen)
{
    // Both lookups must succeed, so a handle whose application resolves but whose container does
    // not is rejected before any change.
    CApplicationObj* app = nullptr;
    CContainerObj* ctn = nullptr;
    if (!m.getAppObjByCtnHandle(hCtn, &app) || !m.getCtnObjByCtnHandle(hCtn, &ctn))
        return SAR_INVALIDHANDLEERR;
    // The name is copied out so the reset call does not read it through the container pointer,
    // which is looked up again afterwards.
    ByteArray name = ctn->getContainerName();
    ByteArray unused;
    // The isSM2 flag tells the application which key kind to tidy. The name list it writes back is
    // not used.
    ULONG rv = app->resetUnUsedKey(isSM2, name, unused);
    if (rv != SAR_OK) return rv;
    if (!m.getCtnObjByCtnHandle(hCtn, &ctn)) return SAR_INVALIDHANDLEERR;
    return gen(*ctn);
}
}  // namespace

ULONG CSkfInterfaceManager::genRSAKeyPair(void* hCtn, ULONG bits, RSAPUBLICKEYBLOB* blob)
{
    // The owner is checked first so the lambda can use dev. The lambda passes dev->userPin by
    // reference, so generation sees the PIN as it stands when it runs, after the reset.
    DevInfo* dev = ownerOf(hCtn);
    if (!dev) return SAR_INVALIDHANDLEERR;
    return generateIn(*this, hCtn, false, [&](CContainerObj& c) {
        return c.genRSAKeyPair(bits, blob, dev->userPin);
    });
}

ULONG CSkfInterfaceManager::genECCKeyPair(void* hCtn, ULONG algId, ECCPUBLICKEYBLOB* blob)
{
    DevInfo* dev = ownerOf(hCtn);
    if (!dev) return SAR_INVALIDHANDLEERR;
    return generateIn(*this, hCtn, true, [&](CContainerObj& c) {
        return c.genECCKeyPair(algId, blob, dev->userPin);
    });
}

ULONG CSkfInterfaceManager::importCertificate(void* hCtn, bool sign, BYTE* cert, ULONG len)
{
    CApplicationObj* app = nullptr;
    CContainerObj* ctn = nullptr;
    DevInfo* dev = ownerOf(hCtn);
    if (!dev || !getAppObjByCtnHandle(hCtn, &app) || !getCtnObjByCtnHandle(hCtn, &ctn))
        return SAR_INVALIDHANDLEERR;
    // The name and the SM2 test come from the old pointer, before createRealContainer runs. Any
    // type other than CTN_TYPE_SM2 counts as not SM2.
    ByteArray name = ctn->getContainerName();
    const bool isSM2 = ctn->getCtnType() == CContainerObj::CTN_TYPE_SM2;
    ByteArray realName;
    // The real name it returns is not used. Only the result code decides whether the import goes
    // on.
    ULONG rv = app->createRealContainer(isSM2, name, realName);
    if (rv != SAR_OK) return rv;
    if (!getCtnObjByCtnHandle(hCtn, &ctn)) return SAR_INVALIDHANDLEERR;
    return ctn->importCertificate(sign, cert, len, dev->userPin);
}

ULONG CSkfInterfaceManager::exportCertificate(void* hCtn, bool sign, BYTE* cert, ULONG* len)
{
    // withCtnPin fails with SAR_INVALIDHANDLEERR unless both the container and its owning token
    // resolve. The token's cached PIN is handed in by reference.
    return withCtnPin(hCtn, [&](CContainerObj& c, UKeyPin& pin) {
        return c.exportCertificate(sign, cert, len, pin);
    });
}

ULONG CSkfInterfaceManager::exportPublicKey(void* hCtn, bool sign, BYTE* blob, ULONG* len)
{
    // No PIN is passed: a public key is exported from the container alone.
    return withCtn(hCtn, [&](CContainerObj& c) { return c.exportPublicKey(sign, blob, len); });
}

ULONG CSkfInterfaceManager::importRSAKeyPair(void* hCtn, ULONG symAlgId, BYTE* wrapped,
                                             ULONG wrappedLen, BYTE* data, ULONG dataLen)
{
    return withCtnPin(hCtn, [&](CContainerObj& c, UKeyPin& pin) {
        return c.importRSAKeyPair(symAlgId, wrapped, wrappedLen, data, dataLen, pin);
    });
}

ULONG CSkfInterfaceManager::importECCKeyPair(void* hCtn, ENVELOPEDKEYBLOB* blob)
{
    return withCtnPin(
        hCtn, [&](CContainerObj& c, UKeyPin& pin) { return c.importECCKeyPair(blob, pin); });
}

ULONG CSkfInterfaceManager::generateAgreementDataWithECC(void* hCtn, ULONG algId,
                                                         ECCPUBLICKEYBLOB* tempPub, BYTE* id,
                                                         ULONG idLen, void** phAgreement)
{
    return withCtn(hCtn, [&](CContainerObj& c) {
        return c.generateAgreementDataWithECC(algId, tempPub, id, idLen, phAgreement);
    });
}

ULONG CSkfInterfaceManager::generateAgreementDataAndKeyWithECC(
    void* hCtn, ULONG algId, ECCPUBLICKEYBLOB* sponsorPub, ECCPUBLICKEYBLOB* sponsorTempPub,
    ECCPUBLICKEYBLOB* tempPub, BYTE* id, ULONG idLen, BYTE* sponsorId, ULONG sponsorIdLen,
    void** phKey)
{
    return withCtn(hCtn, [&](CContainerObj& c) {
        return c.generateAgreementDataAndKeyWithECC(algId, sponsorPub, sponsorTempPub, tempPub, id,
                                                    idLen, sponsorId, sponsorIdLen, phKey);
    });
}

// Always returns SAR_NOTSUPPORTYETERR, whatever the state.
ULONG CSkfInterfaceManager::generateKeyWithECC() { return SAR_NOTSUPPORTYETERR; }

ULONG CSkfInterfaceManager::RSAExportSessionKey(void* hCtn, ULONG algId, RSAPUBLICKEYBLOB* pub,
                                                BYTE* out, ULONG* outLen, void** phKey)
{
    return withCtnPin(hCtn, [&](CContainerObj& c, UKeyPin& pin) {
        return c.RSAExportSessionKey(algId, pub, out, outLen, phKey, pin);
    });
}

ULONG CSkfInterfaceManager::ECCExportSessionKey(void* hCtn, ULONG algId, ECCPUBLICKEYBLOB* pub,
                                                ECCCIPHERBLOB* out, void** phKey)
{
    return withCtnPin(hCtn, [&](CContainerObj& c, UKeyPin& pin) {
        return c.ECCExportSessionKey(algId, pub, out, phKey, pin);
    });
}

ULONG CSkfInterfaceManager::importSessionKey(void* hCtn, ULONG algId, BYTE* wrapped, ULONG len,
                                             void** phKey)
{
    return withCtnPin(hCtn, [&](CContainerObj& c, UKeyPin& pin) {
        return c.importSessionKey(algId, wrapped, len, phKey, pin);
    });
}

// Unlike the session-key calls above, this passes no PIN, only the container.
ULONG CSkfInterfaceManager::eccpubEncrypt(void* hCtn, BYTE* data, ULONG len, ECCCIPHERBLOB* out)
{
    return withCtn(hCtn, [&](CContainerObj& c) { return c.eccPubEncrypt(data, len, out); });
}
