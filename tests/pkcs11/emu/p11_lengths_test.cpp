// SPDX-License-Identifier: Apache-2.0
// Caller lengths the library cannot take. Every export that reads a caller's
// buffer refuses a length above what its byte strings hold before it reads a
// byte (the buffers here are a few bytes long and ASan watches), instead of
// working on the length cut to 32 bits. An output capacity above 32 bits is
// only larger than needed and still works.
#include "tests/pkcs11/emu/p11_fixture.h"
#include "utility/bytes/ByteArray.h"

#include <functional>

namespace {

using p11test::Bytes;
using p11test::P11Test;

constexpr CK_ULONG k2Pow32 = CK_ULONG(1) << 32;
// One cut to 32 bits would read as 3 bytes; the other is the first length
// the byte strings cannot take.
const CK_ULONG kTooLong[] = {k2Pow32 + 3, CK_ULONG(ByteArray::MAX_LENGTH) + 1};

class P11LengthTest : public P11Test {
protected:
    void SetUp() override
    {
        P11Test::SetUp();
        keys_ = putKeyPairs();
        h_ = open(firstSlot());
        ASSERT_EQ(login(h_), CKR_OK);
        key_ = privateKey(h_, 1);
        pub_ = find(h_)[0];
    }

    CK_RV start(CK_SESSION_HANDLE s, CK_MECHANISM_TYPE type, bool sign)
    {
        CK_MECHANISM m = {type, nullptr, 0};
        return sign ? C_SignInit(s, &m, key_) : C_VerifyInit(s, &m, pub_);
    }

    p11test::KeyMaterial keys_;
    CK_SESSION_HANDLE h_ = 0;
    CK_OBJECT_HANDLE key_ = 0, pub_ = 0;
};

TEST_F(P11LengthTest, EveryExportRefusesALengthItCannotTakeBeforeReading)
{
    unsigned char data[4] = {'a', 'b', 'c', 0};
    unsigned char iv[16] = {};
    unsigned char out[256];
    CK_ULONG outLen = sizeof out;
    CK_UTF8CHAR pin[] = "123456";
    using Start = std::function<CK_RV(CK_SESSION_HANDLE)>;
    using Call = std::function<CK_RV(CK_SESSION_HANDLE, CK_ULONG)>;
    const Start none;
    const Start digest = [](CK_SESSION_HANDLE s) {
        CK_MECHANISM m = {CKM_SHA256, nullptr, 0};
        return C_DigestInit(s, &m);
    };
    const Start sign = [this](CK_SESSION_HANDLE s) { return start(s, CKM_SHA256_RSA_PKCS, true); };
    const Start verify = [this](CK_SESSION_HANDLE s) {
        return start(s, CKM_SHA256_RSA_PKCS, false);
    };
    const struct {
        const char* name;
        Start start;
        Call call;
        CK_RV expected;
    } cases[] = {
        {"C_Digest", digest, [&](auto s, auto n) { return C_Digest(s, data, n, out, &outLen); },
         CKR_DATA_LEN_RANGE},
        {"C_DigestUpdate", digest, [&](auto s, auto n) { return C_DigestUpdate(s, data, n); },
         CKR_DATA_LEN_RANGE},
        {"C_Sign", sign, [&](auto s, auto n) { return C_Sign(s, data, n, out, &outLen); },
         CKR_DATA_LEN_RANGE},
        {"C_SignUpdate", sign, [&](auto s, auto n) { return C_SignUpdate(s, data, n); },
         CKR_DATA_LEN_RANGE},
        {"C_Verify data", verify,
         [&](auto s, auto n) { return C_Verify(s, data, n, out, sizeof out); }, CKR_DATA_LEN_RANGE},
        {"C_Verify signature", verify,
         [&](auto s, auto n) { return C_Verify(s, data, 3, out, n); }, CKR_SIGNATURE_LEN_RANGE},
        {"C_VerifyUpdate", verify, [&](auto s, auto n) { return C_VerifyUpdate(s, data, n); },
         CKR_DATA_LEN_RANGE},
        {"C_VerifyFinal", verify, [&](auto s, auto n) { return C_VerifyFinal(s, out, n); },
         CKR_SIGNATURE_LEN_RANGE},
        // No key of the token starts a cipher: the length comes first.
        {"C_Encrypt", none, [&](auto s, auto n) { return C_Encrypt(s, data, n, out, &outLen); },
         CKR_DATA_LEN_RANGE},
        {"C_EncryptUpdate", none,
         [&](auto s, auto n) { return C_EncryptUpdate(s, data, n, out, &outLen); },
         CKR_DATA_LEN_RANGE},
        {"C_Decrypt", none, [&](auto s, auto n) { return C_Decrypt(s, data, n, out, &outLen); },
         CKR_ENCRYPTED_DATA_LEN_RANGE},
        {"C_DecryptUpdate", none,
         [&](auto s, auto n) { return C_DecryptUpdate(s, data, n, out, &outLen); },
         CKR_ENCRYPTED_DATA_LEN_RANGE},
        {"C_EncryptInit IV", none,
         [&](auto s, auto n) {
             CK_MECHANISM m = {CKM_AES_CBC, iv, n};
             return C_EncryptInit(s, &m, key_);
         },
         CKR_MECHANISM_PARAM_INVALID},
        {"C_DecryptInit IV", none,
         [&](auto s, auto n) {
             CK_MECHANISM m = {CKM_AES_CBC, iv, n};
             return C_DecryptInit(s, &m, key_);
         },
         CKR_MECHANISM_PARAM_INVALID},
        {"C_FindObjectsInit value", none,
         [&](auto s, auto n) {
             CK_ATTRIBUTE a = {CKA_LABEL, data, n};
             return C_FindObjectsInit(s, &a, 1);
         },
         CKR_ARGUMENTS_BAD},
        {"C_SetPIN old", none, [&](auto s, auto n) { return C_SetPIN(s, pin, n, pin, 6); },
         CKR_ARGUMENTS_BAD},
        {"C_SetPIN new", none, [&](auto s, auto n) { return C_SetPIN(s, pin, 6, pin, n); },
         CKR_ARGUMENTS_BAD},
    };
    for (const CK_ULONG n : kTooLong) {
        for (const auto& c : cases) {
            const CK_SESSION_HANDLE s = open(firstSlot());
            if (c.start) {
                ASSERT_EQ(c.start(s), CKR_OK) << c.name;
            }
            outLen = sizeof out;
            EXPECT_EQ(c.call(s, n), c.expected) << c.name << " with " << n;
            EXPECT_EQ(outLen, sizeof out) << c.name;
            EXPECT_EQ(C_CloseSession(s), CKR_OK);
        }
    }
}

// The reported faults: a digest over "abc" with 2^32 + 3 gave SHA-256("abc"),
// and a signature with 256 + 2^32 bytes was accepted. The refusal leaves
// the operation as it was, and capacities above 32 bits are honoured.
TEST_F(P11LengthTest, ARefusedLengthLeavesTheOperationAndLargeCapacitiesWork)
{
    Bytes abc = p11test::bytes("abc");
    unsigned char out[256];
    CK_ULONG len = sizeof out;
    CK_MECHANISM sha256 = {CKM_SHA256, nullptr, 0};
    ASSERT_EQ(C_DigestInit(h_, &sha256), CKR_OK);
    EXPECT_EQ(C_Digest(h_, abc.data(), k2Pow32 + 3, out, &len), CKR_DATA_LEN_RANGE);
    len = k2Pow32 + 1;
    ASSERT_EQ(C_Digest(h_, abc.data(), abc.size(), out, &len), CKR_OK);
    EXPECT_EQ(Bytes(out, out + len), p11test::sha("SHA256", abc));

    ASSERT_EQ(start(h_, CKM_SHA256_RSA_PKCS, true), CKR_OK);
    len = k2Pow32 + sizeof out;
    ASSERT_EQ(C_Sign(h_, abc.data(), abc.size(), out, &len), CKR_OK);
    ASSERT_EQ(len, 256u);
    const Bytes sig(out, out + len);
    EXPECT_TRUE(p11test::opensslVerify(keys_.modulus2048, "SHA256", abc, sig));

    ASSERT_EQ(start(h_, CKM_SHA256_RSA_PKCS, false), CKR_OK);
    EXPECT_EQ(C_Verify(h_, abc.data(), abc.size(), out, len + k2Pow32), CKR_SIGNATURE_LEN_RANGE);
    EXPECT_EQ(C_Verify(h_, abc.data(), abc.size(), out, len), CKR_OK);
}

}  // namespace
