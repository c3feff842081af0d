// SPDX-License-Identifier: Apache-2.0
// Software hash and cipher objects against OpenSSL's EVP digests and
// ciphers; SM3 with the identity digest Z against a hand composition of
// EVP SM3 over the curve constants; CBC chaining across calls; refusals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "evp_ref.h"
#include "utility/crypto/objects/CObjHash.h"
#include "utility/crypto/objects/CObjSymKey.h"

using ref::Bytes;
using namespace tok::soft;

namespace {

// Converts a vector to a ByteArray, narrowing its size to unsigned int.
ByteArray ba(const Bytes& b) { return ByteArray(b.data(), static_cast<unsigned int>(b.size())); }
Bytes bytes(const ByteArrayBuffer& a) { return Bytes(a.data(), a.data() + a.length()); }

// Z of GM/T 0003.2 over the recommended curve, composed from EVP SM3.
Bytes referenceZ(const Bytes& id, const Bytes& x, const Bytes& y)
{
    // ENTL is the identity length in bits as two big-endian bytes; a 16-byte id gives 128, which
    // is {0x00, 0x80}.
    const unsigned int bits = static_cast<unsigned int>(id.size() * 8);
    Bytes m = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    m = ref::concat(m, id);
    // Four fixed 32-byte curve constants follow the identity, each given as 64 hex digits.
    for (const char* h : {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
                          "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
                          "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
                          "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0"})
        m = ref::concat(m, ref::hex(h));
    // The public key's x then y end the message, and SM3 over all of it gives Z.
    m = ref::concat(ref::concat(m, x), y);
    return ref::evpDigest(EVP_sm3(), m);
}

}  // namespace

// Each hash class is built through a factory returning the base pointer, so one loop drives the
// virtual interface for all six.
TEST(HashObjects, MatchOpenSsl)
{
    struct Case { std::function<CObjHashBase*()> make; const EVP_MD* md; unsigned int len; };
    const Case cases[] = {{[] { return new CObjMd5; }, EVP_md5(), 16},
                          {[] { return new CObjSha1; }, EVP_sha1(), 20},
                          {[] { return new CObjSha256; }, EVP_sha256(), 32},
                          {[] { return new CObjSha384; }, EVP_sha384(), 48},
                          {[] { return new CObjSha512; }, EVP_sha512(), 64},
                          {[] { return new CObjSm3; }, EVP_sm3(), 32}};
    const Bytes data = ref::randomBytes(300);
    for (const Case& c : cases) {
        std::unique_ptr<CObjHashBase> h(c.make());  // deleted through the base
        EXPECT_EQ(h->getDigestLen(), c.len);
        ByteArrayBuffer out(64);
        // Started by the constructor: usable without init().
        ASSERT_EQ(h->hashUpdate(ba(Bytes(data.begin(), data.begin() + 100))), 0);
        // The split at byte 100 is not a multiple of 64 or 128, so a partial block must carry over
        // between updates.
        ASSERT_EQ(h->hashUpdate(ba(Bytes(data.begin() + 100, data.end()))), 0);
        ASSERT_EQ(h->hashFinal(out), 0);
        EXPECT_EQ(bytes(out), ref::evpDigest(c.md, data)) << EVP_MD_get0_name(c.md);
        // init with no key or identity restarts the state; the next test relies on it, since
        // finishing does not reset.
        ASSERT_EQ(h->init(nullptr, nullptr, 0), 0);
        // Empty input is accepted here and compared with EVP's digest of nothing.
        ASSERT_EQ(h->hash(ByteArray(), out), 0);
        EXPECT_EQ(bytes(out), ref::evpDigest(c.md, Bytes{}));
        ByteArrayBuffer small(c.len - 1);
        ASSERT_EQ(h->init(nullptr, nullptr, 0), 0);
        // A capacity one byte short gives -2 and leaves the buffer empty.
        EXPECT_EQ(h->hash(ByteArray("abc"), small), -2);
        EXPECT_TRUE(small.isEmpty());
    }
}

TEST(HashObjects, Sha256InPiecesAndNoRestartAfterFinal)
{
    CObjSha256 h;
    ByteArrayBuffer out;
    ASSERT_EQ(h.init(nullptr, nullptr, 0), 0);
    ASSERT_EQ(h.hashUpdate(ByteArray("ab")), 0);
    ASSERT_EQ(h.hashUpdate(ByteArray("c")), 0);
    ASSERT_EQ(h.hashFinal(out), 0);
    const Bytes abc = ref::evpDigest(EVP_sha256(), Bytes{'a', 'b', 'c'});
    EXPECT_EQ(bytes(out), abc);
    // Reuse needs init(): without it the finished state is continued.
    ASSERT_EQ(h.hash(ByteArray("abc"), out), 0);
    // Without init the second hash continues from the finished state, so it cannot equal the fresh
    // digest.
    EXPECT_NE(bytes(out), abc);
}

TEST(HashObjects, Sm3WithIdentityDigest)
{
    // The blob starts zeroed. Each coordinate is copied into the second 32 bytes of its field,
    // where SoftSM_GetZ reads a 256-bit key, as the Z match shows.
    EccPublicKeyBlob blob{};
    blob.bitLen = 256;
    const Bytes x = ref::randomBytes(32), y = ref::randomBytes(32);
    std::copy(x.begin(), x.end(), blob.x + 32);
    std::copy(y.begin(), y.end(), blob.y + 32);
    // The identity is 16 ASCII bytes, so ENTL is 128 bits.
    Bytes id = {'1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8'};
    const Bytes msg = ref::randomBytes(77);
    const Bytes z = referenceZ(id, x, y);

    unsigned char gotZ[32];
    ASSERT_EQ(SoftSM_GetZ(id.data(), 16, &blob, gotZ), 0);
    EXPECT_EQ(Bytes(gotZ, gotZ + 32), z);

    CObjSm3 h;
    ByteArrayBuffer out;
    // With a key and identity, init makes the hash cover Z followed by the message, as the
    // expected value shows.
    ASSERT_EQ(h.init(&blob, id.data(), 16), 0);
    ASSERT_EQ(h.hash(ba(msg), out), 0);
    EXPECT_EQ(bytes(out), ref::evpDigest(EVP_sm3(), ref::concat(z, msg)));

    // No identity (null or empty): plain SM3.
    for (unsigned char* idp : {static_cast<unsigned char*>(nullptr), id.data()}) {
        // The arguments are crossed on purpose: a null pointer with length 16, then a real pointer
        // with length 0. Each falls back to plain SM3.
        ASSERT_EQ(h.init(&blob, idp, idp ? 0 : 16), 0);
        ASSERT_EQ(h.hash(ba(msg), out), 0);
        EXPECT_EQ(bytes(out), ref::evpDigest(EVP_sm3(), msg));
    }
    Bytes longId(8192, 'a');
    // 8192 bytes is 65536 bits, one more than a two-byte ENTL can hold (65535), so init refuses
    // it.
    EXPECT_EQ(h.init(&blob, longId.data(), 8192), -1);
    // A null identity or null key makes SoftSM_GetZ return -1.
    EXPECT_EQ(SoftSM_GetZ(nullptr, 16, &blob, gotZ), -1);
    EXPECT_EQ(SoftSM_GetZ(id.data(), 16, nullptr, gotZ), -1);

    unsigned char entl[2] = {0x00, 0x80}, rev[2];
    R(entl, 2, rev);
    EXPECT_EQ(rev[0], 0x80);
    R(entl, 2, nullptr);
    EXPECT_EQ(entl[0], 0x80);
}

TEST(CipherObjects, MatchOpenSslInBothModes)
{
    // Single DES in EVP needs OpenSSL 3's legacy provider, so failing here points to the provider
    // rather than the cipher.
    ASSERT_TRUE(ref::loadLegacy());
    struct Case {
        std::function<CObjSymKeyBase*()> make;
        size_t keyLen, block;
        const EVP_CIPHER *ecb, *cbc;
    };
    const Case cases[] = {
        {[] { return new CObjAes128; }, 16, 16, EVP_aes_128_ecb(), EVP_aes_128_cbc()},
        {[] { return new CObjAes192; }, 24, 16, EVP_aes_192_ecb(), EVP_aes_192_cbc()},
        {[] { return new CObjAes256; }, 32, 16, EVP_aes_256_ecb(), EVP_aes_256_cbc()},
        {[] { return new CObjDes; }, 8, 8, EVP_des_ecb(), EVP_des_cbc()},
        {[] { return new CObjDes2; }, 16, 8, EVP_des_ede_ecb(), EVP_des_ede_cbc()},
        {[] { return new CObjDes3; }, 24, 8, EVP_des_ede3_ecb(), EVP_des_ede3_cbc()},
    };
    const Bytes data = ref::randomBytes(64);
    for (const Case& c : cases) {
        const Bytes key = ref::randomBytes(c.keyLen), iv = ref::randomBytes(c.block);
        // Separate encrypting and decrypting objects are used; init's first argument (1 or 2)
        // fixes each one's direction.
        std::unique_ptr<CObjSymKeyBase> enc(c.make()), dec(c.make());
        EXPECT_EQ(enc->getBlockLen(), c.block);
        // Mode 1 picks the ECB reference and mode 2 the CBC one; ECB is given no IV.
        for (int mode : {1, 2}) {
            const EVP_CIPHER* cipher = mode == 1 ? c.ecb : c.cbc;
            const Bytes useIv = mode == 1 ? Bytes{} : iv;
            ASSERT_EQ(enc->init(1, mode, ba(key), ba(useIv)), 0);
            ASSERT_EQ(dec->init(2, mode, ba(key), ba(useIv)), 0);
            ByteArrayBuffer ct(128), pt(128);
            // Two pieces: CBC carries the chain from one call to the next.
            ASSERT_EQ(enc->crypt(ba(Bytes(data.begin(), data.begin() + 32)), ct), 0);
            ASSERT_EQ(enc->crypt(ba(Bytes(data.begin() + 32, data.end())), ct), 0);  // appends
            // One EVP pass over all 64 bytes must equal the two appended pieces, which holds in
            // CBC only if the chain was carried.
            EXPECT_EQ(bytes(ct), ref::evpCrypt(cipher, key, useIv, data, true))
                << c.keyLen << " mode " << mode;
            // The whole ciphertext is decrypted in one call and must give back the input.
            ASSERT_EQ(dec->crypt(ct.toByteArray(), pt), 0);
            EXPECT_EQ(bytes(pt), data);
        }
    }
}

TEST(CipherObjects, Refusals)
{
    CObjAes128 aes;
    ByteArrayBuffer out(32);
    const Bytes key = ref::randomBytes(16);
    // crypt before any successful init is refused.
    EXPECT_EQ(aes.crypt(ba(Bytes(16)), out), -1);                    // not initialised
    EXPECT_EQ(aes.init(1, 1, ba(ref::randomBytes(24)), ByteArray()), -1);  // key length
    EXPECT_EQ(aes.init(1, 2, ba(key), ba(Bytes(8))), -1);           // CBC IV length
    EXPECT_EQ(aes.init(1, 2, ba(key), ba(Bytes(17))), -1);
    // Failed inits leave the object unkeyed, so crypt still refuses.
    EXPECT_EQ(aes.crypt(ba(Bytes(16)), out), -1);                    // left unkeyed
    // ECB accepts an IV of any length.
    ASSERT_EQ(aes.init(1, 1, ba(key), ByteArray("ignored in ECB")), 0);
    EXPECT_EQ(aes.crypt(ba(Bytes(15)), out), -1);                    // partial block
    ASSERT_EQ(aes.crypt(ba(Bytes(16)), out), 0);
    // out already holds 16 of its 32 bytes, so 32 more do not fit. The -2 adds nothing, and the
    // length stays 16.
    EXPECT_EQ(aes.crypt(ba(Bytes(32)), out), -2);                    // no room: nothing added
    EXPECT_EQ(out.length(), 16u);
    // Empty input succeeds and adds nothing.
    EXPECT_EQ(aes.crypt(ByteArray(), out), 0);
    CObjDes2 des2;
    EXPECT_EQ(des2.getBlockLen(), 8u);
    EXPECT_EQ(des2.init(2, 2, ba(ref::randomBytes(16)), ba(Bytes(8))), 0);
    // A 24-byte key is refused by the two-key class, which took 16.
    EXPECT_EQ(des2.init(2, 2, ba(ref::randomBytes(24)), ba(Bytes(8))), -1);
}
