// SPDX-License-Identifier: Apache-2.0
// SKF exports: key pairs, signatures and public-key operations.
#include "skf/api/skf_export.h"

using skfapi::guard;
using skfapi::withManager;

namespace {
// Agreement IDs must be between 1 and this many bytes long.
constexpr ULONG kLongestId = 32;
// This is the only ulAlgId that SKF_ECCSignDataEx accepts.
constexpr ULONG kSm3AlgId = 1;

// Both ends are inclusive: 1 and 32 pass, while 0 and 33 are rejected.
bool idLengthOk(ULONG n) { return n >= 1 && n <= kLongestId; }
/// The key blob's size matches a whole input block.
bool blockMatches(ULONG bitLen, ULONG inputLen)
{
    // The product is widened to 64 bits, so 8 * inputLen cannot wrap for any 32-bit length. For
    // example, BitLen 2048 matches only inputLen 256; 255 and 257 both fail.
    return static_cast<unsigned long long>(bitLen) == 8ULL * inputLen;
}
}  // namespace

// Every export follows the same order: guard catches exceptions, the SKF_REQUIRE checks run in
// turn, and only then is the manager taken. A null manager check is never reached with bad
// arguments. ulRandomLen is passed on unchecked here, even when it is zero.
ULONG DEVAPI SKF_GenRandom(DEVHANDLE hDev, BYTE* pbRandom, ULONG ulRandomLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hDev && pbRandom);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.genRandom(hDev, pbRandom, ulRandomLen); });
    });
}

ULONG DEVAPI SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB* pBlob)
{
    return guard([&]() -> ULONG {
        // ulBitsLen is not checked here and reaches the manager as given.
        SKF_REQUIRE(hDev && pBlob);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.genExtRSAKey(hDev, ulBitsLen, pBlob); });
    });
}

ULONG DEVAPI SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB* pBlob)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pBlob);
        // Any size other than 1024 or 2048 answers SAR_INVALIDPARAMERR before the manager is
        // consulted.
        SKF_REQUIRE(ulBitsLen == 1024 || ulBitsLen == 2048);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.genRSAKeyPair(hContainer, ulBitsLen, pBlob); });
    });
}

ULONG DEVAPI SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId, BYTE* pbWrappedKey,
                                  ULONG ulWrappedKeyLen, BYTE* pbEncryptedData,
                                  ULONG ulEncryptedDataLen)
{
    return guard([&]() -> ULONG {
        // Zero lengths are rejected along with null pointers. ulSymAlgId is passed on unchecked.
        SKF_REQUIRE(hContainer && pbWrappedKey && ulWrappedKeyLen && pbEncryptedData &&
                    ulEncryptedDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.importRSAKeyPair(hContainer, ulSymAlgId, pbWrappedKey, ulWrappedKeyLen,
                                      pbEncryptedData, ulEncryptedDataLen);
        });
    });
}

ULONG DEVAPI SKF_RSASignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                             BYTE* pbSignature, ULONG* pulSigLen)
{
    return guard([&]() -> ULONG {
        // pbSignature is not required, so a null output buffer reaches the manager together with
        // pulSigLen. Unlike the Ex form, this export makes no SKF_REQUIRE_LENGTH check.
        SKF_REQUIRE(hContainer && pbData && ulDataLen && pulSigLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.RSASignData(hContainer, pbData, ulDataLen, pbSignature, pulSigLen);
        });
    });
}

ULONG DEVAPI SKF_RSASignDataEx(HCONTAINER hContainer, ULONG ulAlgID, BYTE* pbData,
                               ULONG ulDataLen, BYTE* pbSignature, ULONG* pulSigLen)
{
    return guard([&]() -> ULONG {
        // ulAlgID must be non-zero. The checks answer in order, so a null pointer gives
        // SAR_INVALIDPARAMERR even when ulDataLen is also too large.
        SKF_REQUIRE(hContainer && ulAlgID && pbData && ulDataLen && pulSigLen);
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.RSASignDataEx(hContainer, ulAlgID, pbData, ulDataLen, pbSignature, pulSigLen);
        });
    });
}

ULONG DEVAPI SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE* pbData,
                           ULONG ulDataLen, BYTE* pbSignature, ULONG ulSigLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hDev && pRSAPubKeyBlob && pbData && ulDataLen && pbSignature && ulSigLen);
        // Only ulDataLen goes through the length check. ulSigLen only has to be non-zero.
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.RSAVerify(hDev, pRSAPubKeyBlob, pbData, ulDataLen, pbSignature, ulSigLen);
        });
    });
}

ULONG DEVAPI SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgID,
                                     RSAPUBLICKEYBLOB* pPubKey, BYTE* pbData, ULONG* pulDataLen,
                                     HANDLE* phSessionKey)
{
    return guard([&]() -> ULONG {
        // Unlike the RSA signing exports, this one requires pbData, the output buffer.
        SKF_REQUIRE(hContainer && pPubKey && pbData && pulDataLen && phSessionKey);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.RSAExportSessionKey(hContainer, ulAlgID, pPubKey, pbData, pulDataLen,
                                         phSessionKey);
        });
    });
}

ULONG DEVAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob,
                                       BYTE* pbInput, ULONG ulInputLen, BYTE* pbOutput,
                                       ULONG* pulOutputLen)
{
    return guard([&]() -> ULONG {
        // pbOutput may be null; only its length pointer is required.
        SKF_REQUIRE(hDev && pRSAPubKeyBlob && pbInput && ulInputLen && pulOutputLen);
        // The input must fill exactly one key-sized block, as blockMatches requires.
        SKF_REQUIRE(blockMatches(pRSAPubKeyBlob->BitLen, ulInputLen));
        return withManager([&](CSkfInterfaceManager& m) {
            return m.extRSAPubKeyOperation(hDev, pRSAPubKeyBlob, pbInput, ulInputLen, pbOutput,
                                           pulOutputLen);
        });
    });
}

ULONG DEVAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB* pRSAPriKeyBlob,
                                       BYTE* pbInput, ULONG ulInputLen, BYTE* pbOutput,
                                       ULONG* pulOutputLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hDev && pRSAPriKeyBlob && pbInput && ulInputLen && pulOutputLen);
        // This is the same whole-block rule as the public-key operation, applied to the private
        // blob's BitLen.
        SKF_REQUIRE(blockMatches(pRSAPriKeyBlob->BitLen, ulInputLen));
        return withManager([&](CSkfInterfaceManager& m) {
            return m.extRSAPriKeyOperation(hDev, pRSAPriKeyBlob, pbInput, ulInputLen, pbOutput,
                                           pulOutputLen);
        });
    });
}

ULONG DEVAPI SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob)
{
    return guard([&]() -> ULONG {
        // ulAlgId is not checked here and reaches the manager unchanged.
        SKF_REQUIRE(hContainer && pBlob);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.genECCKeyPair(hContainer, ulAlgId, pBlob); });
    });
}

ULONG DEVAPI SKF_ImportECCKeyPair(HCONTAINER hContainer, ENVELOPEDKEYBLOB* pEnvelopedKeyBlob)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pEnvelopedKeyBlob);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.importECCKeyPair(hContainer, pEnvelopedKeyBlob);
        });
    });
}

ULONG DEVAPI SKF_ECCSignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                             ECCSIGNATUREBLOB* pSignature)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pbData && ulDataLen && pSignature);
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            // This export and the two below share ECCSignData. Only this one passes false for the
            // flag; the other two pass true.
            return m.ECCSignData(hContainer, false, pbData, ulDataLen, pSignature);
        });
    });
}

ULONG DEVAPI SKF_SM2SignDataEx(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                               ECCSIGNATUREBLOB* pSignature)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pbData && ulDataLen && pSignature);
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            // This takes the same path as SKF_ECCSignDataEx, but without an algorithm argument to
            // check.
            return m.ECCSignData(hContainer, true, pbData, ulDataLen, pSignature);
        });
    });
}

ULONG DEVAPI SKF_ECCSignDataEx(HCONTAINER hContainer, ULONG ulAlgId, BYTE* pbData,
                               ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pbData && ulDataLen && pSignature);
        SKF_REQUIRE_LENGTH(ulDataLen);
        // The algorithm check follows the length check. So an over-long input with a wrong ulAlgId
        // answers SAR_INDATALENERR, not SAR_INVALIDPARAMERR.
        SKF_REQUIRE(ulAlgId == kSm3AlgId);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.ECCSignData(hContainer, true, pbData, ulDataLen, pSignature);
        });
    });
}

ULONG DEVAPI SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                           ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature)
{
    return guard([&]() -> ULONG {
        // Unlike the ECC signing exports, no SKF_REQUIRE_LENGTH check is made on ulDataLen here.
        SKF_REQUIRE(hDev && pECCPubKeyBlob && pbData && ulDataLen && pSignature);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.ECCVerify(hDev, pECCPubKeyBlob, pbData, ulDataLen, pSignature);
        });
    });
}

ULONG DEVAPI SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgID,
                                     ECCPUBLICKEYBLOB* pPubKey, ECCCIPHERBLOB* pData,
                                     HANDLE* phSessionKey)
{
    return guard([&]() -> ULONG {
        // ulAlgID is passed on unchecked. The output goes into the caller's cipher blob and
        // session-key handle.
        SKF_REQUIRE(hContainer && pPubKey && pData && phSessionKey);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.ECCExportSessionKey(hContainer, ulAlgID, pPubKey, pData, phSessionKey);
        });
    });
}

// Encryption and decryption with caller-supplied SM2 keys are not offered:
// the answer says so instead of reporting success with nothing written.
ULONG DEVAPI SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                               BYTE* pbPlainText, ULONG ulPlainTextLen,
                               ECCCIPHERBLOB* pCipherText)
{
    // The argument checks still come first, so a null or zero argument answers SAR_INVALIDPARAMERR
    // rather than SAR_NOTSUPPORTYETERR. No guard is needed, because nothing here throws.
    SKF_REQUIRE(hDev && pECCPubKeyBlob && pbPlainText && ulPlainTextLen && pCipherText);
    return SAR_NOTSUPPORTYETERR;
}

ULONG DEVAPI SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob,
                               ECCCIPHERBLOB* pCipherText, BYTE* /*pbPlainText*/,
                               ULONG* pulPlainTextLen)
{
    // pbPlainText is unnamed and never checked. Only the other four arguments decide between the
    // two answers.
    SKF_REQUIRE(hDev && pECCPriKeyBlob && pCipherText && pulPlainTextLen);
    return SAR_NOTSUPPORTYETERR;
}

ULONG DEVAPI SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, BYTE* pbData,
                            ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature)
{
    return guard([&]() -> ULONG {
        // The caller's private key blob goes straight to the manager with the data. No length
        // check is made beyond a non-zero ulDataLen.
        SKF_REQUIRE(hDev && pECCPriKeyBlob && pbData && ulDataLen && pSignature);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.extECCSign(hDev, pECCPriKeyBlob, pbData, ulDataLen, pSignature);
        });
    });
}

ULONG DEVAPI SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                              ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature)
{
    return guard([&]() -> ULONG {
        // The checks match SKF_ECCVerify, but the manager's extECCVerify is called instead.
        SKF_REQUIRE(hDev && pECCPubKeyBlob && pbData && ulDataLen && pSignature);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.extECCVerify(hDev, pECCPubKeyBlob, pbData, ulDataLen, pSignature);
        });
    });
}

ULONG DEVAPI SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                              ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID,
                                              ULONG ulIDLen, HANDLE* phAgreementHandle)
{
    return guard([&]() -> ULONG {
        // ulAlgId is unchecked, and ulIDLen must lie between 1 and 32.
        SKF_REQUIRE(hContainer && pTempECCPubKeyBlob && pbID && phAgreementHandle);
        SKF_REQUIRE(idLengthOk(ulIDLen));
        return withManager([&](CSkfInterfaceManager& m) {
            return m.generateAgreementDataWithECC(hContainer, ulAlgId, pTempECCPubKeyBlob, pbID,
                                                  ulIDLen, phAgreementHandle);
        });
    });
}

ULONG DEVAPI SKF_GenerateAgreementDataAndKeyWithECC(
    HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pSponsorECCPubKeyBlob,
    ECCPUBLICKEYBLOB* pSponsorTempECCPubKeyBlob, ECCPUBLICKEYBLOB* pTempECCPubKeyBlob,
    BYTE* pbID, ULONG ulIDLen, BYTE* pbSponsorID, ULONG ulSponsorIDLen, HANDLE* phKeyHandle)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pSponsorECCPubKeyBlob && pSponsorTempECCPubKeyBlob &&
                    pTempECCPubKeyBlob && pbID && pbSponsorID && phKeyHandle);
        // Both IDs must lie between 1 and 32 bytes. For example, ulIDLen 16 with ulSponsorIDLen 33
        // is rejected before the manager is reached.
        SKF_REQUIRE(idLengthOk(ulIDLen) && idLengthOk(ulSponsorIDLen));
        return withManager([&](CSkfInterfaceManager& m) {
            return m.generateAgreementDataAndKeyWithECC(
                hContainer, ulAlgId, pSponsorECCPubKeyBlob, pSponsorTempECCPubKeyBlob,
                pTempECCPubKeyBlob, pbID, ulIDLen, pbSponsorID, ulSponsorIDLen, phKeyHandle);
        });
    });
}

ULONG DEVAPI SKF_GenerateKeyWithECC(HANDLE hAgreementHandle, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                                    ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID,
                                    ULONG ulIDLen, HANDLE* phKeyHandle)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hAgreementHandle && pECCPubKeyBlob && pTempECCPubKeyBlob && pbID &&
                    phKeyHandle);
        SKF_REQUIRE(idLengthOk(ulIDLen));
        // After the checks, the result comes from generateKeyWithECC, which this lambda calls with
        // no arguments. It captures nothing from the export.
        return withManager([](CSkfInterfaceManager& m) { return m.generateKeyWithECC(); });
    });
}

ULONG DEVAPI SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                 ULONG* pulBlobLen)
{
    return guard([&]() -> ULONG {
        // pbBlob may be null; only pulBlobLen is required. isTrue reads only the low byte of
        // bSignFlag, so a flag of 0x100 counts as false.
        SKF_REQUIRE(hContainer && pulBlobLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.exportPublicKey(hContainer, skfapi::isTrue(bSignFlag), pbBlob, pulBlobLen);
        });
    });
}

ULONG DEVAPI SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgID, BYTE* pbWrapedData,
                                  ULONG ulWrapedLen, HANDLE* phKey)
{
    return guard([&]() -> ULONG {
        // ulAlgID is passed on unchecked; the wrapped data must be non-empty.
        SKF_REQUIRE(hContainer && pbWrapedData && ulWrapedLen && phKey);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.importSessionKey(hContainer, ulAlgID, pbWrapedData, ulWrapedLen, phKey);
        });
    });
}

ULONG DEVAPI SKF_ECCPubEncrypt(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                               ECCCIPHERBLOB* pCipherText)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pbData && ulDataLen && pCipherText);
        // This is the only export here that encrypts with a container's own public key. Its input
        // length goes through the same SKF_REQUIRE_LENGTH check as the signing exports.
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.eccpubEncrypt(hContainer, pbData, ulDataLen, pCipherText);
        });
    });
}

// Three additions that do nothing: the answer says so instead of reporting
// success with nothing written.
ULONG DEVAPI SKF_ECCGetZ(BYTE*, ECCPUBLICKEYBLOB*, BYTE*, ULONG, BYTE*, ULONG*)
{
    // There are no argument checks, so even null arguments answer SAR_NOTSUPPORTYETERR.
    return SAR_NOTSUPPORTYETERR;
}

ULONG DEVAPI SKF_PrvKeyDecrypt(HCONTAINER, ULONG, BYTE*, BYTE*, ULONG*)
{
    // This export also checks nothing, and the manager is never taken.
    return SAR_NOTSUPPORTYETERR;
}

// This one likewise answers SAR_NOTSUPPORTYETERR for any arguments.
ULONG DEVAPI SKF_GetUkeyInfo(DEVHANDLE, BYTE*) { return SAR_NOTSUPPORTYETERR; }
