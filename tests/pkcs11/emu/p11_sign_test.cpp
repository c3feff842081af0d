// SPDX-License-Identifier: Apache-2.0
// Signing on the token (checked by OpenSSL), verification on the token,
// and the session's software digests.
#include "tests/pkcs11/emu/p11_fixture.h"

#include <cstring>

namespace {

using p11test::Bytes;
using p11test::P11Test;

// The bytes placed before a SHA-256 hash to build the DigestInfo that raw CKM_RSA_PKCS signing and
// verification take as input. The tests compare the token's raw signatures with what OpenSSL
// expects for a SHA-256 signature over the message itself.
const Bytes kSha256Prefix = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                             0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
// The SHA-512 counterpart. It is used only to show that a well-formed DigestInfo for a digest the
// token cannot sign gets CKR_DEVICE_ERROR, not CKR_DATA_INVALID.
const Bytes kSha512Prefix = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                             0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

// Returns a followed by b. a is taken by value, so the caller's vector, including the constant
// prefixes above, is never changed.
Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test starts with the key pairs written to the emulated token, one logged-in session on the
// first slot, and two private-key handles found by privateKey with 1 and 2.
class P11SignTest : public P11Test {
protected:
    // The key pairs are stored before the session opens, and the key lookups come after the login.
    // A failed ASSERT returns from SetUp early, leaving the handles at 0.
    void SetUp() override
    {
        P11Test::SetUp();
        keys_ = putKeyPairs();
        h_ = open(firstSlot());
        ASSERT_EQ(login(h_), CKR_OK);
        key2048_ = privateKey(h_, 1);
        key1024_ = privateKey(h_, 2);
    }
    // Starts a sign operation on the fixture session with a mechanism that has no parameter. The
    // return code is passed back so tests can expect refusals as well as CKR_OK.
    CK_RV init(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key)
    {
        CK_MECHANISM m = {type, nullptr, 0};
        return C_SignInit(h_, &m, key);
    }
    // One-shot C_Sign into a 256-byte buffer, which holds a 2048-bit signature. On success, sig is
    // cut to the length the token reported. On any failure, sig is emptied so a stale signature
    // cannot pass a later check. data is a copy because C_Sign takes a non-const pointer.
    CK_RV sign(Bytes data, Bytes& sig)
    {
        sig.assign(256, 0);
        CK_ULONG len = sig.size();
        const CK_RV rv = C_Sign(h_, data.data(), data.size(), sig.data(), &len);
        sig.resize(rv == CKR_OK ? len : 0);
        return rv;
    }

    // Moduli of the stored key pairs. OpenSSL uses them to check the token's signatures.
    p11test::KeyMaterial keys_;
    CK_SESSION_HANDLE h_ = 0;
    CK_OBJECT_HANDLE key2048_ = 0, key1024_ = 0;
};

TEST_F(P11SignTest, HashAndSignMechanismsSignOnTheToken)
{
    const Bytes msg = p11test::bytes("Pay 100.00 to account 6222 0000 1234 5678");
    struct Case {
        CK_MECHANISM_TYPE mech;
        const char* digest;
        CK_OBJECT_HANDLE key;
        const Bytes* modulus;
    } cases[] = {{CKM_SHA256_RSA_PKCS, "SHA256", key2048_, &keys_.modulus2048},
                 {CKM_SHA1_RSA_PKCS, "SHA1", key2048_, &keys_.modulus2048},
                 {CKM_SHA256_RSA_PKCS, "SHA256", key1024_, &keys_.modulus1024}};
    // Each case signs twice: once in one call, and once through two C_SignUpdate parts split at
    // byte 10. Both results must verify in OpenSSL with the case's digest name and modulus.
    for (const Case& c : cases) {
        Bytes sig;
        ASSERT_EQ(init(c.mech, c.key), CKR_OK);
        ASSERT_EQ(sign(msg, sig), CKR_OK);
        // A PKCS#1 v1.5 signature is exactly as long as the modulus, so this also shows which of
        // the two keys signed.
        EXPECT_EQ(sig.size(), c.modulus->size());
        EXPECT_TRUE(p11test::opensslVerify(*c.modulus, c.digest, msg, sig)) << c.digest;

        // The same in parts, with a length query at the end.
        ASSERT_EQ(init(c.mech, c.key), CKR_OK);
        ASSERT_EQ(C_SignUpdate(h_, const_cast<unsigned char*>(msg.data()), 10), CKR_OK);
        ASSERT_EQ(C_SignUpdate(h_, const_cast<unsigned char*>(msg.data()) + 10, msg.size() - 10),
                  CKR_OK);
        CK_ULONG len = 0;
        // A null buffer only asks for the length. The operation must stay open for the second
        // C_SignFinal, which fills the buffer.
        ASSERT_EQ(C_SignFinal(h_, nullptr, &len), CKR_OK);
        EXPECT_EQ(len, c.modulus->size());
        Bytes parts(len);
        ASSERT_EQ(C_SignFinal(h_, parts.data(), &len), CKR_OK);
        EXPECT_TRUE(p11test::opensslVerify(*c.modulus, c.digest, msg, parts));
    }
    // Digests the token cannot sign are refused at the start.
    for (CK_MECHANISM_TYPE m : {CKM_MD5_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS,
                                CKM_SHA224_RSA_PKCS})
        EXPECT_EQ(init(m, key2048_), CKR_MECHANISM_INVALID) << m;
}

TEST_F(P11SignTest, RawPkcs1SignsTheHashInsideTheDigestInfo)
{
    const Bytes msg = p11test::bytes("transfer");
    // The DigestInfo for "transfer" is the prefix followed by the message's SHA-256 hash. Raw
    // CKM_RSA_PKCS signs exactly these bytes, so OpenSSL's SHA-256 check against the message must
    // accept the result.
    const Bytes info = cat(kSha256Prefix, p11test::sha("SHA256", msg));
    ASSERT_EQ(init(CKM_RSA_PKCS, key2048_), CKR_OK);
    CK_ULONG len = 0;
    Bytes data = info;
    // A length query with a null output reports 256 bytes for the 2048-bit key.
    ASSERT_EQ(C_Sign(h_, data.data(), data.size(), nullptr, &len), CKR_OK);
    EXPECT_EQ(len, 256u);
    // 128 bytes is too small. The token reports the 256 it needs and keeps the operation, so the
    // sign call below works without a new init.
    Bytes small(128);
    len = small.size();
    EXPECT_EQ(C_Sign(h_, data.data(), data.size(), small.data(), &len), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 256u);  // the operation is still there
    Bytes sig;
    ASSERT_EQ(sign(info, sig), CKR_OK);
    EXPECT_TRUE(p11test::opensslVerify(keys_.modulus2048, "SHA256", msg, sig));

    // No DigestInfo: refused, and the operation is over.
    ASSERT_EQ(init(CKM_RSA_PKCS, key2048_), CKR_OK);
    // Twenty bytes with no DigestInfo prefix get CKR_DATA_INVALID. The failure ends the operation,
    // so signing the correct info straight after finds nothing to continue.
    EXPECT_EQ(sign(Bytes(20, 0x11), sig), CKR_DATA_INVALID);
    EXPECT_EQ(sign(info, sig), CKR_OPERATION_NOT_INITIALIZED);
    // A digest the token does not sign.
    ASSERT_EQ(init(CKM_RSA_PKCS, key2048_), CKR_OK);
    // The prefix plus 64 bytes forms a valid SHA-512 DigestInfo, which the token cannot sign. It
    // fails with CKR_DEVICE_ERROR and the operation ends. So the first init succeeds, and a second
    // init right after it meets that active operation.
    EXPECT_EQ(sign(cat(kSha512Prefix, Bytes(64, 1)), sig), CKR_DEVICE_ERROR);
    EXPECT_EQ(init(CKM_RSA_PKCS, key2048_), CKR_OK);  // ended with the failure
    EXPECT_EQ(init(CKM_RSA_PKCS, key2048_), CKR_OPERATION_ACTIVE);
}

TEST_F(P11SignTest, SignStartChecksTheKey)
{
    // find returns the session's visible objects. This test relies on their order: index 0 is a
    // public key and index 2 the certificate.
    const auto all = [&] {
        std::vector<CK_OBJECT_HANDLE> v = find(h_);
        return v;
    }();
    const CK_OBJECT_HANDLE cert = all[2];
    // A certificate is not a key, and 0x80000033 was never issued as a handle. Neither failed init
    // leaves an operation behind, as the following sign and final calls show.
    EXPECT_EQ(init(CKM_SHA256_RSA_PKCS, cert), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(init(CKM_SHA256_RSA_PKCS, 0x80000033), CKR_KEY_HANDLE_INVALID);
    Bytes sig;
    EXPECT_EQ(sign(Bytes(4, 1), sig), CKR_OPERATION_NOT_INITIALIZED);
    CK_ULONG len = 0;
    // The null length pointer is refused as a bad argument before the missing operation is
    // noticed. With a valid pointer, the missing operation is reported.
    EXPECT_EQ(C_SignFinal(h_, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_SignFinal(h_, nullptr, &len), CKR_OPERATION_NOT_INITIALIZED);
    // The public key carries the same token key pair and signs as well.
    ASSERT_EQ(init(CKM_SHA256_RSA_PKCS, all[0]), CKR_OK);
    EXPECT_EQ(sign(Bytes(4, 1), sig), CKR_OK);
}

TEST_F(P11SignTest, VerificationOnTheToken)
{
    const Bytes msg = p11test::bytes("Pay 100.00");
    Bytes sig;
    ASSERT_EQ(init(CKM_SHA256_RSA_PKCS, key2048_), CKR_OK);
    ASSERT_EQ(sign(msg, sig), CKR_OK);
    // The public key at index 0 of find does the on-token verification of the signature the token
    // just made.
    const CK_OBJECT_HANDLE pub = find(h_)[0];
    const Bytes info = cat(kSha256Prefix, p11test::sha("SHA256", msg));
    Bytes bad = sig;
    // Flipping one bit in the middle of the signature must make verification fail.
    bad[100] ^= 1;
    struct Case {
        CK_MECHANISM_TYPE mech;
        Bytes data;
        Bytes signature;
        CK_RV expected;
    } cases[] = {{CKM_SHA256_RSA_PKCS, msg, sig, CKR_OK},
                 {CKM_RSA_PKCS, info, sig, CKR_OK},  // the DigestInfo itself is compared
                 {CKM_SHA256_RSA_PKCS, msg, bad, CKR_SIGNATURE_INVALID},
                 {CKM_SHA1_RSA_PKCS, msg, sig, CKR_SIGNATURE_INVALID},
                 {CKM_SHA256_RSA_PKCS, p11test::bytes("Pay 900.00"), sig, CKR_SIGNATURE_INVALID}};
    // Each case starts its own verification. The SHA-1 case fails because the hash inside the
    // signature is SHA-256, and the last case changes the amount in the message.
    for (Case& c : cases) {
        CK_MECHANISM m = {c.mech, nullptr, 0};
        ASSERT_EQ(C_VerifyInit(h_, &m, pub), CKR_OK);
        EXPECT_EQ(C_Verify(h_, c.data.data(), c.data.size(), c.signature.data(), c.signature.size()),
                  c.expected);
    }
    // The same verification in two parts, split at byte 4. C_VerifyFinal ends the operation, so a
    // second final finds none.
    CK_MECHANISM m = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(C_VerifyInit(h_, &m, pub), CKR_OK);
    Bytes data = msg;
    ASSERT_EQ(C_VerifyUpdate(h_, data.data(), 4), CKR_OK);
    ASSERT_EQ(C_VerifyUpdate(h_, data.data() + 4, data.size() - 4), CKR_OK);
    EXPECT_EQ(C_VerifyFinal(h_, sig.data(), sig.size()), CKR_OK);
    EXPECT_EQ(C_VerifyFinal(h_, sig.data(), sig.size()), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(P11SignTest, RawPkcs1VerificationGivesOneAnswerWholeOrInParts)
{
    const Bytes msg = p11test::bytes("Pay 100.00");
    Bytes sha256Sig, sha1Sig;
    ASSERT_EQ(init(CKM_SHA256_RSA_PKCS, key2048_), CKR_OK);
    ASSERT_EQ(sign(msg, sha256Sig), CKR_OK);
    ASSERT_EQ(init(CKM_SHA1_RSA_PKCS, key2048_), CKR_OK);
    ASSERT_EQ(sign(msg, sha1Sig), CKR_OK);
    ASSERT_TRUE(p11test::opensslVerify(keys_.modulus2048, "SHA256", msg, sha256Sig));
    // The SHA-1 counterpart of kSha256Prefix. It is put before a SHA-1 hash so the input matches
    // sha1Sig.
    const Bytes sha1Prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                              0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    const Bytes info = cat(kSha256Prefix, p11test::sha("SHA256", msg));
    Bytes otherInfo = info;
    // Changing the last hash byte gives a well-formed DigestInfo that the signature does not
    // cover.
    otherInfo.back() ^= 1;
    const CK_OBJECT_HANDLE pub = find(h_)[0];
    // Raw verification compares the whole input with the DigestInfo inside the signature. The bare
    // hash, the message, and 300 0xFF bytes ahead of info (longer than the 256-byte modulus) must
    // all give CKR_SIGNATURE_INVALID, not some other error.
    const struct {
        const char* name;
        Bytes data;
        // Each case refers to one of the two signatures made above instead of copying it.
        const Bytes& signature;
        CK_RV expected;
    } cases[] = {
        {"SHA-256 DigestInfo", info, sha256Sig, CKR_OK},
        {"SHA-1 DigestInfo", cat(sha1Prefix, p11test::sha("SHA1", msg)), sha1Sig, CKR_OK},
        {"another DigestInfo", otherInfo, sha256Sig, CKR_SIGNATURE_INVALID},
        {"the bare hash", p11test::sha("SHA256", msg), sha256Sig, CKR_SIGNATURE_INVALID},
        {"the message", msg, sha256Sig, CKR_SIGNATURE_INVALID},
        {"longer than the key", cat(Bytes(300, 0xFF), info), sha256Sig, CKR_SIGNATURE_INVALID},
    };
    CK_MECHANISM m = {CKM_RSA_PKCS, nullptr, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These are copies because cases is const and the C functions take non-const pointers.
        Bytes data = c.data, sig = c.signature;
        ASSERT_EQ(C_VerifyInit(h_, &m, pub), CKR_OK);
        EXPECT_EQ(C_Verify(h_, data.data(), data.size(), sig.data(), sig.size()), c.expected);
        ASSERT_EQ(C_VerifyInit(h_, &m, pub), CKR_OK);
        // Each case runs again in two halves, for example 16 and 16 bytes for the bare hash or 5
        // and 5 for the 10-byte message. The answer must equal the one-shot result.
        const std::size_t half = data.size() / 2;
        ASSERT_EQ(C_VerifyUpdate(h_, data.data(), half), CKR_OK);
        ASSERT_EQ(C_VerifyUpdate(h_, data.data() + half, data.size() - half), CKR_OK);
        EXPECT_EQ(C_VerifyFinal(h_, sig.data(), sig.size()), c.expected);
    }
}

TEST_F(P11SignTest, EveryEndOfAVerificationLeavesNothingBehind)
{
    const Bytes msg = p11test::bytes("Pay 100.00");
    Bytes sig;
    ASSERT_EQ(init(CKM_SHA256_RSA_PKCS, key2048_), CKR_OK);
    ASSERT_EQ(sign(msg, sig), CKR_OK);
    // bad flips byte 30. The SHA-256 prefix is 19 bytes, so the flip falls inside the hash and the
    // DigestInfo stays well-formed.
    Bytes info = cat(kSha256Prefix, p11test::sha("SHA256", msg)), bad = info;
    bad[30] ^= 1;
    const CK_OBJECT_HANDLE pub = find(h_)[0];
    const struct {
        const char* name;
        CK_MECHANISM_TYPE mech;
        Bytes* data;
        bool inParts;
    } ends[] = {
        {"C_Verify, valid", CKM_RSA_PKCS, &info, false},
        {"C_Verify, invalid", CKM_RSA_PKCS, &bad, false},
        {"C_VerifyFinal", CKM_RSA_PKCS, &info, true},
        {"C_Verify, hash and verify", CKM_SHA256_RSA_PKCS, &info, false},
        {"C_VerifyFinal, hash and verify", CKM_SHA256_RSA_PKCS, &info, true},
    };
    // Each way a verification can end is followed by a raw sign on the same session. The verify
    // results are ignored because only what remains afterwards is under test.
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        CK_MECHANISM m = {e.mech, nullptr, 0};
        ASSERT_EQ(C_VerifyInit(h_, &m, pub), CKR_OK);
        if (e.inParts) {
            ASSERT_EQ(C_VerifyUpdate(h_, e.data->data(), e.data->size()), CKR_OK);
            (void)C_VerifyFinal(h_, sig.data(), sig.size());
        } else {
            (void)C_Verify(h_, e.data->data(), e.data->size(), sig.data(), sig.size());
        }
        // CKM_RSA_PKCS signs in one part only: nothing of the verification
        // may serve as its digest.
        ASSERT_EQ(init(CKM_RSA_PKCS, key2048_), CKR_OK);
        // The failed update ends the sign operation, so the next init succeeds. The one-shot sign
        // must then give a signature over info alone that OpenSSL accepts.
        EXPECT_NE(C_SignUpdate(h_, info.data(), info.size()), CKR_OK);
        EXPECT_EQ(init(CKM_RSA_PKCS, key2048_), CKR_OK);  // the failure ended it
        ASSERT_EQ(sign(info, sig), CKR_OK);
        EXPECT_TRUE(p11test::opensslVerify(keys_.modulus2048, "SHA256", msg, sig));
    }
}

TEST_F(P11SignTest, DigestsBelongToTheSessionAndHonourTheLength)
{
    // A second session on the same slot. Its digest runs alongside the digest on h_.
    const CK_SESSION_HANDLE other = open(firstSlot());
    CK_MECHANISM sha256 = {CKM_SHA256, nullptr, 0}, sha1 = {CKM_SHA_1, nullptr, 0};
    ASSERT_EQ(C_DigestInit(h_, &sha256), CKR_OK);
    ASSERT_EQ(C_DigestInit(other, &sha1), CKR_OK);  // does not replace h_'s digest
    unsigned char abc[] = "abc";
    // "abc" reaches h_ in parts of 1 and 2 bytes, with other's whole input in between. The results
    // below hold only if each session keeps its own digest state.
    ASSERT_EQ(C_DigestUpdate(h_, abc, 1), CKR_OK);
    ASSERT_EQ(C_DigestUpdate(other, abc, 3), CKR_OK);
    ASSERT_EQ(C_DigestUpdate(h_, abc + 1, 2), CKR_OK);
    unsigned char out[64];
    CK_ULONG len = 0;
    ASSERT_EQ(C_DigestFinal(h_, nullptr, &len), CKR_OK);
    EXPECT_EQ(len, 32u);
    // 31 is one byte short of the 32-byte SHA-256 result. The call reports the needed length and
    // keeps the operation, so the next final returns the hash.
    len = 31;
    EXPECT_EQ(C_DigestFinal(h_, out, &len), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 32u);
    ASSERT_EQ(C_DigestFinal(h_, out, &len), CKR_OK);  // the kept result
    EXPECT_EQ(Bytes(out, out + len), p11test::sha("SHA256", p11test::bytes("abc")));
    len = sizeof out;
    ASSERT_EQ(C_DigestFinal(other, out, &len), CKR_OK);
    EXPECT_EQ(Bytes(out, out + len), p11test::sha("SHA1", p11test::bytes("abc")));
    // The successful C_DigestFinal ended the digest on h_; the one on other ended the same way.
    EXPECT_EQ(C_DigestFinal(h_, out, &len), CKR_OPERATION_NOT_INITIALIZED);

    // One-shot digests, the empty message included.
    struct Case {
        CK_MECHANISM_TYPE mech;
        const char* name;
    } cases[] = {{CKM_MD5, "MD5"}, {CKM_SHA_1, "SHA1"}, {CKM_SHA256, "SHA256"},
                 {CKM_SHA384, "SHA384"}, {CKM_SHA512, "SHA512"}};
    for (const Case& c : cases) {
        // Each mechanism is tried with the empty message and with "abc". For the empty one,
        // data.data() may be null while the length is 0.
        for (const Bytes& msg : {Bytes(), p11test::bytes("abc")}) {
            CK_MECHANISM m = {c.mech, nullptr, 0};
            ASSERT_EQ(C_DigestInit(h_, &m), CKR_OK);
            len = sizeof out;
            Bytes data = msg;
            ASSERT_EQ(C_Digest(h_, data.data(), data.size(), out, &len), CKR_OK) << c.name;
            EXPECT_EQ(Bytes(out, out + len), p11test::sha(c.name, msg)) << c.name;
        }
    }
    // SHA-224 is not offered for digests. After a successful init, a second init in a row meets
    // the active operation.
    CK_MECHANISM sha224 = {CKM_SHA224, nullptr, 0};
    EXPECT_EQ(C_DigestInit(h_, &sha224), CKR_MECHANISM_INVALID);
    ASSERT_EQ(C_DigestInit(h_, &sha1), CKR_OK);
    EXPECT_EQ(C_DigestInit(h_, &sha1), CKR_OPERATION_ACTIVE);
}

TEST_F(P11SignTest, CipherStartsRefuseTheTokensKeys)
{
    const CK_OBJECT_HANDLE pub = find(h_)[0];
    CK_MECHANISM aes = {CKM_AES_CBC_PAD, nullptr, 0}, rsa = {CKM_RSA_PKCS, nullptr, 0};
    // The token's public key is refused for AES as the wrong key type, 0x80000040 is an unknown
    // handle, and RSA decryption with the private key is refused as a mechanism. None of these
    // leaves an operation, so C_Encrypt and C_DecryptFinal then find nothing to run.
    EXPECT_EQ(C_EncryptInit(h_, &aes, pub), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(C_DecryptInit(h_, &aes, pub), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(C_DecryptInit(h_, &aes, 0x80000040), CKR_KEY_HANDLE_INVALID);
    EXPECT_EQ(C_DecryptInit(h_, &rsa, key2048_), CKR_MECHANISM_INVALID);
    unsigned char buf[16];
    CK_ULONG len = sizeof buf;
    EXPECT_EQ(C_Encrypt(h_, buf, 16, buf, &len), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(C_DecryptFinal(h_, buf, &len), CKR_OPERATION_NOT_INITIALIZED);
}

}  // namespace
