// SPDX-License-Identifier: Apache-2.0
// SM2 encryption: the KDF against OpenSSL's SM3, encryption both ways with
// OpenSSL (its DER ciphertext converted to C1 || C2 || C3), and every
// refused input of decryption, which must leave no plaintext behind.
#include <gtest/gtest.h>
#include <mbedtls/asn1.h>
#include <mbedtls/asn1write.h>
#include <openssl/evp.h>

#include "sm2_test_util.h"

using namespace smtest;

namespace {

// One-shot SM3 through EVP, giving a 32-byte digest.
Bytes sm3(const Bytes& in)
{
    Bytes out(32);
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_sm3(), nullptr));
    return out;
}

// OpenSSL: SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 }.
Bytes derToRaw(const Bytes& der)
{
    // The cast is there because mbedtls_asn1_get_tag takes a non-const cursor; the buffer is only
    // read.
    unsigned char* p = const_cast<unsigned char*>(der.data());
    const unsigned char* end = p + der.size();
    std::size_t len = 0;
    mbedtls_mpi x, y;
    mbedtls_mpi_init(&x);
    mbedtls_mpi_init(&y);
    EXPECT_EQ(0, mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
    EXPECT_EQ(0, mbedtls_asn1_get_mpi(&p, end, &x));
    EXPECT_EQ(0, mbedtls_asn1_get_mpi(&p, end, &y));
    Bytes out = {0x04};
    // x and y become C1, the uncompressed point 0x04 || x || y.
    const Bytes xb = mpiBytes(x), yb = mpiBytes(y);
    out.insert(out.end(), xb.begin(), xb.end());
    out.insert(out.end(), yb.begin(), yb.end());
    EXPECT_EQ(0, mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_OCTET_STRING));
    // DER puts C3 before C2, but the raw form needs C3 last, so C3 is saved and appended after C2.
    const Bytes c3(p, p + len);
    p += len;
    EXPECT_EQ(0, mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_OCTET_STRING));
    out.insert(out.end(), p, p + len);
    out.insert(out.end(), c3.begin(), c3.end());
    mbedtls_mpi_free(&x);
    mbedtls_mpi_free(&y);
    return out;
}

Bytes rawToDer(const Bytes& raw)
{
    // 97 = 1 prefix byte + 32 bytes of x + 32 bytes of y + 32 bytes of C3. The rest is C2, the
    // same length as the message.
    const std::size_t mlen = raw.size() - 97;
    // The extra 64 bytes give room for DER tags, lengths and the sign bytes of the integers.
    Bytes buf(raw.size() + 64);
    unsigned char* start = buf.data();
    // The mbedtls ASN.1 writers fill backwards from the end of the buffer. So the fields go in
    // last to first (C2, C3, y, x), then the sequence length and tag, and the result is the tail
    // starting at p.
    unsigned char* p = start + buf.size();
    std::size_t len = 0;
    mbedtls_mpi x, y;
    mbedtls_mpi_init(&x);
    mbedtls_mpi_init(&y);
    EXPECT_EQ(0, mbedtls_mpi_read_binary(&x, raw.data() + 1, 32));
    EXPECT_EQ(0, mbedtls_mpi_read_binary(&y, raw.data() + 33, 32));
    len += mbedtls_asn1_write_octet_string(&p, start, raw.data() + 65, mlen);
    len += mbedtls_asn1_write_octet_string(&p, start, raw.data() + 65 + mlen, 32);
    len += mbedtls_asn1_write_mpi(&p, start, &y);
    len += mbedtls_asn1_write_mpi(&p, start, &x);
    len += mbedtls_asn1_write_len(&p, start, len);
    len += mbedtls_asn1_write_tag(&p, start, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE);
    mbedtls_mpi_free(&x);
    mbedtls_mpi_free(&y);
    return Bytes(p, p + len);
}

// Each direction calls twice: first with a null output to learn the size, then for real; n is
// shrunk to the real length after the second call.
Bytes opensslCrypt(EVP_PKEY* pkey, bool encrypt, const Bytes& in)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EXPECT_EQ(1, encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx));
    std::size_t n = 0;
    const auto run = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    EXPECT_EQ(1, run(ctx, nullptr, &n, in.data(), in.size()));
    Bytes out(n);
    EXPECT_EQ(1, run(ctx, out.data(), &n, in.data(), in.size()));
    out.resize(n);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

class Sm2Cipher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test makes a fresh OpenSSL key and loads the same private and public values into
        // the mbedtls-side key, so both libraries share one key pair.
        ref.generate();
        key.set(ref.privateKey(), ref.publicKey());
    }

    Bytes encrypt(const Bytes& message)
    {
        // The buffer is exactly message length + 97, the size of C1 || C2 || C3.
        Bytes out(message.size() + 97);
        std::size_t n = out.size();
        EXPECT_EQ(0, mbedtls_sm2_encrypt(&key.key.grp, message.data(), message.size(), out.data(),
                                         &n, &key.key.Q, testRng, &gen));
        out.resize(n);
        return out;
    }

    int decrypt(const Bytes& cipher, Bytes& out)
    {
        std::size_t n = out.size();
        const int rc = mbedtls_sm2_decrypt(&key.key.grp, cipher.data(), cipher.size(), out.data(),
                                           &n, &key.key.d, testRng, &gen);
        // The output is resized only on success, so a failed call leaves it at its full length for
        // the content checks.
        if (rc == 0) out.resize(n);
        return rc;
    }

    // The fixed seed makes the random messages and the encryption randomness repeat from run to
    // run.
    std::mt19937 gen{55};
    OsslKey ref;
    Sm2Key key;
};

}  // namespace

TEST(Sm2Kdf, CounterBlocksOfSm3)
{
    const Bytes z = {1, 2, 3, 4, 5};
    Bytes expect;
    // The expected KDF output is SM3(Z || ct) for a 32-bit big-endian counter starting at 1. 520
    // bits = 65 bytes need ceil(65 / 32) = 3 blocks, and the result is cut to 65 bytes.
    for (unsigned char ct = 1; ct <= 3; ++ct) {
        Bytes in = z;
        in.insert(in.end(), {0, 0, 0, ct});
        const Bytes block = sm3(in);
        expect.insert(expect.end(), block.begin(), block.end());
    }
    Bytes out(70, 0xEE);
    ASSERT_EQ(0, mbedtls_sm2_kdf(z.data(), z.size(), 520, out.data()));
    EXPECT_EQ(toHex(Bytes(expect.begin(), expect.begin() + 65)), toHex(Bytes(out.begin(), out.begin() + 65)));
    // The bytes past the requested 65 must be left alone.
    EXPECT_EQ(Bytes(5, 0xEE), Bytes(out.begin() + 65, out.end()));
    // kBits 0 writes nothing; 527 bits round down to 65 bytes.
    Bytes untouched(4, 0xEE);
    ASSERT_EQ(0, mbedtls_sm2_kdf(z.data(), z.size(), 0, untouched.data()));
    EXPECT_EQ(Bytes(4, 0xEE), untouched);
    std::fill(out.begin(), out.end(), 0xEE);
    // 527 / 8 = 65.875 bytes rounds down to 65, so out[65] keeps its fill.
    ASSERT_EQ(0, mbedtls_sm2_kdf(z.data(), z.size(), 527, out.data()));
    EXPECT_EQ(0xEE, out[65]);
}

TEST_F(Sm2Cipher, RoundTripAndBothWaysWithOpenSsl)
{
    // The lengths sit on both sides of one SM3 block (32 bytes), so the KDF runs on one, two and
    // several blocks.
    for (std::size_t len : {1u, 20u, 32u, 33u, 200u}) {
        const Bytes message = randomBytes(gen, len);
        const Bytes ours = encrypt(message);
        ASSERT_EQ(len + 97, ours.size());
        EXPECT_EQ(0x04, ours[0]);
        Bytes plain(len);
        ASSERT_EQ(0, decrypt(ours, plain));
        EXPECT_EQ(message, plain);
        // OpenSSL opens ours, and we open OpenSSL's.
        EXPECT_EQ(message, opensslCrypt(ref.pkey, false, rawToDer(ours)));
        // OpenSSL's DER ciphertext, turned into the raw order, must open with the mbedtls-side
        // decryption.
        const Bytes theirs = derToRaw(opensslCrypt(ref.pkey, true, message));
        Bytes plain2(len);
        ASSERT_EQ(0, decrypt(theirs, plain2));
        EXPECT_EQ(message, plain2);
    }
}

TEST_F(Sm2Cipher, TamperedCheckValueLeavesNoPlaintext)
{
    const Bytes message = randomBytes(gen, 20);
    Bytes cipher = encrypt(message);
    // 117 = 20 + 97.
    ASSERT_EQ(117u, cipher.size());
    // Offset 70 is 65 + 5, inside C2. Flipping it makes the recomputed C3 disagree, just as
    // flipping C3 directly does.
    for (std::size_t pos : {cipher.size() - 1, std::size_t(70)}) {  // in C3, then in C2
        Bytes bad = cipher;
        bad[pos] ^= 0x01;
        Bytes out(20, 0xAA);
        EXPECT_EQ(SM2_ERR_VERIFY_FAILED, decrypt(bad, out));
        // On a failed check, decryption clears the whole output to zero, overwriting the 0xAA
        // fill.
        EXPECT_EQ(Bytes(20, 0), out) << pos;
    }
}

TEST_F(Sm2Cipher, InvalidC1IsRefused)
{
    const Bytes cipher = encrypt(randomBytes(gen, 20));
    Bytes offCurve = cipher;
    // Offset 40 lies in y, which runs from byte 33 to byte 64.
    offCurve[40] ^= 0x01;  // y no longer matches x
    Bytes infinity = cipher;
    // Zeros over the whole of C1, prefix included.
    std::fill(infinity.begin(), infinity.begin() + 65, 0);
    Bytes compressed = cipher;
    // 0x02 marks a compressed point, which the uncompressed layout does not allow.
    compressed[0] = 0x02;
    for (const Bytes* bad : {&offCurve, &infinity, &compressed}) {
        Bytes out(20, 0xAA);
        const int rc = decrypt(*bad, out);
        EXPECT_NE(0, rc);
        EXPECT_NE(SM2_ERR_VERIFY_FAILED, rc);  // refused before any plaintext is made
        // Each output byte must be either the untouched fill or zero.
        for (unsigned char c : out) EXPECT_TRUE(c == 0xAA || c == 0);
    }
}

TEST_F(Sm2Cipher, RefusedLengthsAndPointers)
{
    const Bytes message = randomBytes(gen, 20);
    Bytes out(200);
    std::size_t n = out.size();
    // Encryption: empty message, short output, null pointers.
    EXPECT_EQ(SM2_ERR_BAD_INPUT, mbedtls_sm2_encrypt(&key.key.grp, message.data(), 0, out.data(), &n,
                                                     &key.key.Q, testRng, &gen));
    // 116 = 20 + 97 - 1, one byte short of what is needed.
    n = 116;
    EXPECT_EQ(SM2_ERR_BUFFER_TOO_SMALL, mbedtls_sm2_encrypt(&key.key.grp, message.data(), 20,
                                                            out.data(), &n, &key.key.Q, testRng, &gen));
    EXPECT_EQ(SM2_ERR_NULL_ARGUMENT, mbedtls_sm2_encrypt(&key.key.grp, nullptr, 20, out.data(), &n,
                                                         &key.key.Q, testRng, &gen));
    EXPECT_EQ(SM2_ERR_NULL_ARGUMENT, mbedtls_sm2_encrypt(&key.key.grp, message.data(), 20, out.data(),
                                                         nullptr, &key.key.Q, testRng, &gen));

    // Decryption: 96 and 97 bytes (no message), short output, null pointers.
    const Bytes cipher = encrypt(message);
    // 96 bytes is too short even for C1 plus C3; 97 holds them but leaves C2 empty.
    for (std::size_t len : {96u, 97u}) {
        n = out.size();
        EXPECT_EQ(SM2_ERR_BAD_INPUT, mbedtls_sm2_decrypt(&key.key.grp, cipher.data(), len, out.data(),
                                                         &n, &key.key.d, testRng, &gen));
    }
    std::fill(out.begin(), out.end(), 0xAA);
    // 19 bytes of room for a 20-byte plaintext.
    n = 19;
    EXPECT_EQ(SM2_ERR_BUFFER_TOO_SMALL, mbedtls_sm2_decrypt(&key.key.grp, cipher.data(), cipher.size(),
                                                            out.data(), &n, &key.key.d, testRng, &gen));
    // A rejected output size leaves the buffer untouched.
    EXPECT_EQ(0xAA, out[0]);
    EXPECT_EQ(SM2_ERR_NULL_ARGUMENT, mbedtls_sm2_decrypt(&key.key.grp, cipher.data(), cipher.size(),
                                                         nullptr, &n, &key.key.d, testRng, &gen));
    EXPECT_EQ(SM2_ERR_NULL_ARGUMENT, mbedtls_sm2_decrypt(&key.key.grp, nullptr, cipher.size(),
                                                         out.data(), &n, &key.key.d, testRng, &gen));
}
