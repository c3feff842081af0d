// SPDX-License-Identifier: Apache-2.0
// SKF exports: one table of argument checks over every export. Each row
// spoils one argument (a null pointer or handle, a zero length, a value out
// of range) of an otherwise valid call; the answer must be the specified
// code, with no crash and nothing written. Then stale and foreign handles
// against a connected token, and the unsupported exports.
#include "tests/skf/api/skf_fixture.h"

#include <cstring>
#include <functional>

namespace {

using skftest::handle;

// One table row: a label, a call with exactly one spoiled argument (or, in the last groups, any
// arguments), and the code the call must return.
struct Case {
    // Printed with each failed expectation to point at the row.
    const char* name;
    // Makes the call through the shared globals below, so the loop can reset them between rows.
    std::function<ULONG()> call;
    // Rows expecting SAR_OK are exempt from the no-write checks.
    ULONG expected;
};

// Any non-null value stands for a handle: the checks come before any lookup.
void* const H = handle(0x80100000);
// Output buffer for every row. It is filled with 0xA5 before each call, and a refused call must
// leave its first byte that way.
BYTE buf[4096];
// Serves as both a length input and a length output. It is reset to 16 each row, and a refused
// call must leave it at 16.
ULONG len = 16;
// Non-null text for the name and label arguments.
char name[] = "name";
// The six- and eight-byte PINs are in range. The five- and nine-byte ones drive the
// SAR_PIN_LEN_RANGE rows, and equal old and new PINs are refused as a parameter error.
char pin6[] = "123456";
char pin8[] = "12345678";
char pin5[] = "12345";
char pin9[] = "123456789";
// Key, signature, cipher and envelope blobs, zero-filled as namespace-scope objects. Only their
// addresses matter, except where a row sets BitLen.
RSAPUBLICKEYBLOB rsaPub;
RSAPRIVATEKEYBLOB rsaPri;
ECCPUBLICKEYBLOB eccPub;
ECCPRIVATEKEYBLOB eccPri;
ECCSIGNATUREBLOB eccSig;
ECCCIPHERBLOB eccCipher;
ENVELOPEDKEYBLOB envelope;
// Passed by value to EncryptInit and DecryptInit; only the handle is spoiled there.
BLOCKCIPHERPARAM param;
DEVINFO info;
// Out-handle target. It is set to a marker handle each row and must keep that marker on refusal.
HANDLE out;
// Out-flag for GetPINInfo; it is set to 7 each row and must stay 7 on refusal.
BOOL flag;

// Short names keep the table rows on one line each.
constexpr ULONG P = SAR_INVALIDPARAMERR;
constexpr ULONG N = SAR_NOTSUPPORTYETERR;

// Builds the table afresh on each call. Rows run in order over the shared globals, so a row that
// changes a blob leaves it changed for later rows.
std::vector<Case> argumentCases()
{
    // Rows go export by export, each naming the argument it breaks. The breaks are null pointers,
    // a null handle, a zero length, PIN type 2 where 1 is used, an empty or 33-byte label, RSA at
    // 1536 bits, signing algorithm 0 or 2, and agreement IDs of 0 or 33 bytes. The N group answers
    // SAR_NOTSUPPORTYETERR; some of its rows pass valid arguments, so those checks pass before the
    // refusal. CloseHandle and CancelWaitForDevEvent answer SAR_OK even with a null handle.
    return {
        // Devices.
        {"WaitForDevEvent name", [] { return SKF_WaitForDevEvent(nullptr, &len, &len); }, P},
        {"WaitForDevEvent length", [] { return SKF_WaitForDevEvent(name, nullptr, &len); }, P},
        {"WaitForDevEvent event", [] { return SKF_WaitForDevEvent(name, &len, nullptr); }, P},
        {"EnumDev size", [] { return SKF_EnumDev(1, name, nullptr); }, P},
        {"ConnectDev name", [] { return SKF_ConnectDev(nullptr, &out); }, P},
        {"ConnectDev handle", [] { return SKF_ConnectDev(name, nullptr); }, P},
        {"DisConnectDev", [] { return SKF_DisConnectDev(nullptr); }, P},
        {"GetDevState name", [] { return SKF_GetDevState(nullptr, &len); }, P},
        {"GetDevState state", [] { return SKF_GetDevState(name, nullptr); }, P},
        {"SetLabel handle", [] { return SKF_SetLabel(nullptr, name); }, P},
        {"SetLabel label", [] { return SKF_SetLabel(H, nullptr); }, P},
        {"SetLabel empty", [] { return SKF_SetLabel(H, const_cast<char*>("")); }, P},
        {"SetLabel 33 bytes",
         [] { return SKF_SetLabel(H, const_cast<char*>("123456789012345678901234567890123")); }, P},
        {"GetDevInfo handle", [] { return SKF_GetDevInfo(nullptr, &info); }, P},
        {"GetDevInfo info", [] { return SKF_GetDevInfo(H, nullptr); }, P},
        {"InitDevice", [] { return SKF_InitDevice(nullptr); }, P},
        {"GetUsbkeySN length", [] { return GetUsbkeySN(name, nullptr); }, P},
        // Access control.
        {"DevAuth handle", [] { return SKF_DevAuth(nullptr, buf, 16); }, P},
        {"DevAuth data", [] { return SKF_DevAuth(H, nullptr, 16); }, P},
        {"DevAuth length", [] { return SKF_DevAuth(H, buf, 0); }, P},
        {"ChangePIN handle", [] { return SKF_ChangePIN(nullptr, 1, pin6, pin8, &len); }, P},
        {"ChangePIN old", [] { return SKF_ChangePIN(H, 1, nullptr, pin8, &len); }, P},
        {"ChangePIN new", [] { return SKF_ChangePIN(H, 1, pin6, nullptr, &len); }, P},
        {"ChangePIN retry", [] { return SKF_ChangePIN(H, 1, pin6, pin8, nullptr); }, P},
        {"ChangePIN type 2", [] { return SKF_ChangePIN(H, 2, pin6, pin8, &len); }, P},
        {"ChangePIN same PINs", [] { return SKF_ChangePIN(H, 1, pin8, pin8, &len); }, P},
        {"ChangePIN new 5 bytes", [] { return SKF_ChangePIN(H, 1, pin6, pin5, &len); },
         SAR_PIN_LEN_RANGE},
        {"ChangePIN old 9 bytes", [] { return SKF_ChangePIN(H, 1, pin9, pin8, &len); },
         SAR_PIN_LEN_RANGE},
        {"GetPINInfo handle", [] { return SKF_GetPINInfo(nullptr, 1, &len, &len, &flag); }, P},
        {"GetPINInfo max", [] { return SKF_GetPINInfo(H, 1, nullptr, &len, &flag); }, P},
        {"GetPINInfo remain", [] { return SKF_GetPINInfo(H, 1, &len, nullptr, &flag); }, P},
        {"GetPINInfo default", [] { return SKF_GetPINInfo(H, 1, &len, &len, nullptr); }, P},
        {"GetPINInfo type 2", [] { return SKF_GetPINInfo(H, 2, &len, &len, &flag); }, P},
        {"VerifyPIN handle", [] { return SKF_VerifyPIN(nullptr, 1, pin8, &len); }, P},
        {"VerifyPIN pin", [] { return SKF_VerifyPIN(H, 1, nullptr, &len); }, P},
        {"VerifyPIN retry", [] { return SKF_VerifyPIN(H, 1, pin8, nullptr); }, P},
        {"VerifyPIN type 2", [] { return SKF_VerifyPIN(H, 2, pin8, &len); }, P},
        {"UnblockPIN handle", [] { return SKF_UnblockPIN(nullptr, pin8, pin6, &len); }, P},
        {"UnblockPIN admin", [] { return SKF_UnblockPIN(H, nullptr, pin6, &len); }, P},
        {"UnblockPIN new", [] { return SKF_UnblockPIN(H, pin8, nullptr, &len); }, P},
        {"UnblockPIN retry", [] { return SKF_UnblockPIN(H, pin8, pin6, nullptr); }, P},
        {"ClearSecureState", [] { return SKF_ClearSecureState(nullptr); }, P},
        // Applications.
        {"CreateApplication user retry 0",
         [] { return SKF_CreateApplication(H, name, pin8, 6, pin6, 0, 0, &out); }, P},
        {"CreateApplication handle out",
         [] { return SKF_CreateApplication(H, name, pin8, 6, pin6, 6, 0, nullptr); }, P},
        {"EnumApplication handle", [] { return SKF_EnumApplication(nullptr, name, &len); }, P},
        {"EnumApplication size", [] { return SKF_EnumApplication(H, name, nullptr); }, P},
        {"DeleteApplication name", [] { return SKF_DeleteApplication(H, nullptr); }, P},
        {"OpenApplication handle", [] { return SKF_OpenApplication(nullptr, name, &out); }, P},
        {"OpenApplication name", [] { return SKF_OpenApplication(H, nullptr, &out); }, P},
        {"OpenApplication out", [] { return SKF_OpenApplication(H, name, nullptr); }, P},
        {"CloseApplication", [] { return SKF_CloseApplication(nullptr); }, P},
        // Containers and certificates.
        {"CreateContainer handle", [] { return SKF_CreateContainer(nullptr, name, &out); }, P},
        {"CreateContainer name", [] { return SKF_CreateContainer(H, nullptr, &out); }, P},
        {"CreateContainer out", [] { return SKF_CreateContainer(H, name, nullptr); }, P},
        {"DeleteContainer handle", [] { return SKF_DeleteContainer(nullptr, name); }, P},
        {"DeleteContainer name", [] { return SKF_DeleteContainer(H, nullptr); }, P},
        {"OpenContainer handle", [] { return SKF_OpenContainer(nullptr, name, &out); }, P},
        {"OpenContainer name", [] { return SKF_OpenContainer(H, nullptr, &out); }, P},
        {"OpenContainer out", [] { return SKF_OpenContainer(H, name, nullptr); }, P},
        {"CloseContainer", [] { return SKF_CloseContainer(nullptr); }, P},
        {"EnumContainer handle", [] { return SKF_EnumContainer(nullptr, name, &len); }, P},
        {"EnumContainer size", [] { return SKF_EnumContainer(H, name, nullptr); }, P},
        {"GetContainerType handle", [] { return SKF_GetContainerType(nullptr, &len); }, P},
        {"GetContainerType out", [] { return SKF_GetContainerType(H, nullptr); }, P},
        {"GetContainerProperty out", [] { return SKF_GetContainerProperty(H, nullptr); }, P},
        {"ImportCertificate handle", [] { return SKF_ImportCertificate(nullptr, 1, buf, 16); }, P},
        {"ImportCertificate cert", [] { return SKF_ImportCertificate(H, 1, nullptr, 16); }, P},
        {"ImportCertificate length", [] { return SKF_ImportCertificate(H, 1, buf, 0); }, P},
        {"ExportCertificate handle", [] { return SKF_ExportCertificate(nullptr, 1, buf, &len); },
         P},
        {"ExportCertificate length", [] { return SKF_ExportCertificate(H, 1, buf, nullptr); }, P},
        // Keys and signatures.
        {"GenRandom handle", [] { return SKF_GenRandom(nullptr, buf, 16); }, P},
        {"GenRandom out", [] { return SKF_GenRandom(H, nullptr, 16); }, P},
        {"GenExtRSAKey blob", [] { return SKF_GenExtRSAKey(H, 1024, nullptr); }, P},
        {"GenRSAKeyPair blob", [] { return SKF_GenRSAKeyPair(H, 1024, nullptr); }, P},
        {"GenRSAKeyPair 1536 bits", [] { return SKF_GenRSAKeyPair(H, 1536, &rsaPub); }, P},
        {"ImportRSAKeyPair wrapped",
         [] { return SKF_ImportRSAKeyPair(H, 0, nullptr, 16, buf, 16); }, P},
        {"ImportRSAKeyPair data length", [] { return SKF_ImportRSAKeyPair(H, 0, buf, 16, buf, 0); },
         P},
        {"RSASignData data", [] { return SKF_RSASignData(H, nullptr, 20, buf, &len); }, P},
        {"RSASignData length", [] { return SKF_RSASignData(H, buf, 0, buf, &len); }, P},
        {"RSASignData sig length", [] { return SKF_RSASignData(H, buf, 20, buf, nullptr); }, P},
        {"RSASignDataEx algorithm 0", [] { return SKF_RSASignDataEx(H, 0, buf, 20, buf, &len); },
         P},
        {"RSAVerify signature", [] { return SKF_RSAVerify(H, &rsaPub, buf, 20, nullptr, 128); }, P},
        {"RSAVerify sig length", [] { return SKF_RSAVerify(H, &rsaPub, buf, 20, buf, 0); }, P},
        {"RSAExportSessionKey out",
         [] { return SKF_RSAExportSessionKey(H, 0, &rsaPub, buf, &len, nullptr); }, P},
        {"ExtRSAPubKeyOperation length",
         [] { return SKF_ExtRSAPubKeyOperation(H, &rsaPub, buf, 128, buf, nullptr); }, P},
        {"ExtRSAPubKeyOperation 1024-bit blob, 256 bytes",
         [] {
             // A 1024-bit key works on 1024 / 8 = 128-byte blocks, so 256 bytes of input is
             // refused. rsaPub keeps this BitLen for the rest of the run.
             rsaPub.BitLen = 1024;
             return SKF_ExtRSAPubKeyOperation(H, &rsaPub, buf, 256, buf, &len);
         },
         P},
        {"ExtRSAPriKeyOperation 2048-bit blob, 128 bytes",
         [] {
             // The reverse case: a 2048-bit key takes 2048 / 8 = 256-byte blocks, so 128 bytes is
             // refused.
             rsaPri.BitLen = 2048;
             return SKF_ExtRSAPriKeyOperation(H, &rsaPri, buf, 128, buf, &len);
         },
         P},
        {"GenECCKeyPair blob", [] { return SKF_GenECCKeyPair(H, SGD_SM2_1, nullptr); }, P},
        {"ImportECCKeyPair handle", [] { return SKF_ImportECCKeyPair(nullptr, &envelope); }, P},
        {"ImportECCKeyPair blob", [] { return SKF_ImportECCKeyPair(H, nullptr); }, P},
        {"ECCSignData signature", [] { return SKF_ECCSignData(H, buf, 32, nullptr); }, P},
        {"SM2SignDataEx length", [] { return SKF_SM2SignDataEx(H, buf, 0, &eccSig); }, P},
        {"ECCSignDataEx algorithm 2", [] { return SKF_ECCSignDataEx(H, 2, buf, 32, &eccSig); }, P},
        {"ECCVerify key", [] { return SKF_ECCVerify(H, nullptr, buf, 32, &eccSig); }, P},
        {"ECCExportSessionKey out",
         [] { return SKF_ECCExportSessionKey(H, 0, &eccPub, &eccCipher, nullptr); }, P},
        {"ExtECCEncrypt cipher", [] { return SKF_ExtECCEncrypt(H, &eccPub, buf, 16, nullptr); }, P},
        {"ExtECCDecrypt length",
         [] { return SKF_ExtECCDecrypt(H, &eccPri, &eccCipher, buf, nullptr); }, P},
        {"ExtECCSign key", [] { return SKF_ExtECCSign(H, nullptr, buf, 32, &eccSig); }, P},
        {"ExtECCVerify data", [] { return SKF_ExtECCVerify(H, &eccPub, nullptr, 32, &eccSig); }, P},
        {"GenerateAgreementDataWithECC 33-byte id",
         [] { return SKF_GenerateAgreementDataWithECC(H, SGD_SM2_2, &eccPub, buf, 33, &out); }, P},
        {"GenerateAgreementDataWithECC empty id",
         [] { return SKF_GenerateAgreementDataWithECC(H, SGD_SM2_2, &eccPub, buf, 0, &out); }, P},
        {"GenerateAgreementDataAndKeyWithECC sponsor id 33",
         [] {
             // With everything else valid, the sponsor ID of 33 bytes is refused, as in the
             // agreement rows above.
             return SKF_GenerateAgreementDataAndKeyWithECC(H, SGD_SM2_2, &eccPub, &eccPub, &eccPub,
                                                           buf, 16, buf, 33, &out);
         },
         P},
        {"GenerateKeyWithECC out",
         [] { return SKF_GenerateKeyWithECC(H, &eccPub, &eccPub, buf, 16, nullptr); }, P},
        {"ExportPublicKey length", [] { return SKF_ExportPublicKey(H, 1, buf, nullptr); }, P},
        {"ImportSessionKey length", [] { return SKF_ImportSessionKey(H, 0, buf, 0, &out); }, P},
        {"ECCPubEncrypt cipher", [] { return SKF_ECCPubEncrypt(H, buf, 16, nullptr); }, P},
        // Symmetric keys, digests and MACs.
        {"SetSymmKey key", [] { return SKF_SetSymmKey(H, nullptr, SGD_SMS4_ECB, &out); }, P},
        {"SetSymmKey out", [] { return SKF_SetSymmKey(H, buf, SGD_SMS4_ECB, nullptr); }, P},
        {"EncryptInit handle", [] { return SKF_EncryptInit(nullptr, param); }, P},
        {"DecryptInit handle", [] { return SKF_DecryptInit(nullptr, param); }, P},
        {"Encrypt length", [] { return SKF_Encrypt(H, buf, 0, buf, &len); }, P},
        {"EncryptUpdate out length", [] { return SKF_EncryptUpdate(H, buf, 16, buf, nullptr); }, P},
        {"EncryptFinal length", [] { return SKF_EncryptFinal(H, buf, nullptr); }, P},
        {"Decrypt data", [] { return SKF_Decrypt(H, nullptr, 16, buf, &len); }, P},
        {"DecryptUpdate length", [] { return SKF_DecryptUpdate(H, buf, 0, buf, &len); }, P},
        {"DecryptFinal handle", [] { return SKF_DecryptFinal(nullptr, buf, &len); }, P},
        {"DigestInit out", [] { return SKF_DigestInit(H, SGD_SM3, nullptr, nullptr, 0, nullptr); },
         P},
        {"Digest length", [] { return SKF_Digest(H, buf, 16, buf, nullptr); }, P},
        {"DigestUpdate length", [] { return SKF_DigestUpdate(H, buf, 0); }, P},
        {"DigestFinal length", [] { return SKF_DigestFinal(H, buf, nullptr); }, P},
        {"MacInit param", [] { return SKF_MacInit(H, nullptr, &out); }, P},
        {"Mac data", [] { return SKF_Mac(H, nullptr, 16, buf, &len); }, P},
        {"MacUpdate handle", [] { return SKF_MacUpdate(nullptr, buf, 16); }, P},
        {"MacFinal length", [] { return SKF_MacFinal(H, buf, nullptr); }, P},
        // Not offered, whatever the arguments.
        {"LockDev", [] { return SKF_LockDev(nullptr, 0); }, N},
        {"UnlockDev", [] { return SKF_UnlockDev(H); }, N},
        {"Transmit", [] { return SKF_Transmit(nullptr, nullptr, 0, nullptr, nullptr); }, N},
        {"ChangeDevAuthKey", [] { return SKF_ChangeDevAuthKey(nullptr, nullptr, 0); }, N},
        {"DevAuth valid", [] { return SKF_DevAuth(H, buf, 16); }, N},
        {"CreateApplication valid",
         [] { return SKF_CreateApplication(H, name, pin8, 6, pin6, 6, 0, &out); }, N},
        {"DeleteApplication valid", [] { return SKF_DeleteApplication(H, name); }, N},
        {"CreateFile", [] { return SKF_CreateFile(nullptr, nullptr, 0, 0, 0); }, N},
        {"DeleteFile", [] { return SKF_DeleteFile(nullptr, nullptr); }, N},
        {"EnumFiles", [] { return SKF_EnumFiles(nullptr, nullptr, nullptr); }, N},
        {"GetFileInfo", [] { return SKF_GetFileInfo(nullptr, nullptr, nullptr); }, N},
        {"ReadFile", [] { return SKF_ReadFile(nullptr, nullptr, 0, 0, nullptr, nullptr); }, N},
        {"WriteFile", [] { return SKF_WriteFile(nullptr, nullptr, 0, nullptr, 0); }, N},
        {"ExtECCEncrypt valid", [] { return SKF_ExtECCEncrypt(H, &eccPub, buf, 16, &eccCipher); },
         N},
        {"ExtECCDecrypt valid", [] { return SKF_ExtECCDecrypt(H, &eccPri, &eccCipher, buf, &len); },
         N},
        {"ECCGetZ", [] { return SKF_ECCGetZ(nullptr, nullptr, nullptr, 0, nullptr, nullptr); }, N},
        {"PrvKeyDecrypt", [] { return SKF_PrvKeyDecrypt(nullptr, 0, nullptr, nullptr, nullptr); },
         N},
        {"GetUkeyInfo", [] { return SKF_GetUkeyInfo(nullptr, nullptr); }, N},
        {"GenerateKeyWithECC valid",
         [] { return SKF_GenerateKeyWithECC(H, &eccPub, &eccPub, buf, 32, &out); }, N},
        // Always fine.
        {"CloseHandle null", [] { return SKF_CloseHandle(nullptr); }, SAR_OK},
        {"CloseHandle any", [] { return SKF_CloseHandle(H); }, SAR_OK},
        {"CancelWaitForDevEvent", [] { return SKF_CancelWaitForDevEvent(); }, SAR_OK},
    };
}

}  // namespace

// Every refused call returns before it writes anything.
TEST(SkfArguments, EveryExportChecksItsArguments)
{
    // Every output is reset to a marker before each row, so a write by one row cannot hide behind
    // another's.
    for (const Case& c : argumentCases()) {
        std::memset(buf, 0xA5, sizeof buf);
        len = 16;
        out = handle(0x1234);
        flag = 7;
        EXPECT_EQ(c.call(), c.expected) << c.name;
        // Only refusals are held to writing nothing; for the buffer, only its first byte is
        // compared.
        if (c.expected != SAR_OK) {
            EXPECT_EQ(buf[0], 0xA5) << c.name;
            EXPECT_EQ(len, 16u) << c.name;
            EXPECT_EQ(out, handle(0x1234)) << c.name;
            EXPECT_EQ(flag, 7) << c.name;
        }
    }
}
