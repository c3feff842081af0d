// SPDX-License-Identifier: Apache-2.0
// The SKF device object against the emulated token: device information,
// applications, random bytes, initialisation, the digest session, keys of
// SKF_SetSymmKey and the software checks and external RSA operations with
// OpenSSL as the reference.
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <cstring>

#include "skf_fixture.h"

using namespace skftest;

namespace {

Bytes hexBytes(const char* hex)
{
    Bytes out;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

}  // namespace

TEST_F(SkfObjTest, DeviceInformationLayout)
{
    DEVINFO info;
    // Filling with 0xAA means any byte the call leaves unwritten reads back as 0xAA, so the zero
    // checks at offset 178 and over 247..293 show that the device really wrote zeros there.
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(dev_.getDevInfo(&info), SAR_OK);
    // The struct is read as raw bytes to pin its packed layout: the two version bytes, then
    // 64-byte fields at 2 and 66, a 32-byte field at 130, the 16-character serial at 162 and its
    // terminator at 178.
    const auto* raw = reinterpret_cast<const unsigned char*>(&info);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + 2), "VORN");
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + 66), "VORN USBKEY");
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + 130), "VORN_UKEY");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 162), 16), serial());
    EXPECT_EQ(raw[178], 0);
    EXPECT_EQ(ULONG(info.AlgSymCap), 0x102u);
    EXPECT_EQ(ULONG(info.AlgAsymCap), 0x20400u);
    EXPECT_EQ(ULONG(info.TotalSpace), 1024u);
    EXPECT_EQ(ULONG(info.FreeSpace), 0u);
    EXPECT_EQ(ULONG(info.MaxBufferSize), 2048u);
    // The 17 characters at 230 end at 247, and the zero run from 247 to 294 is 47 bytes, so the
    // text is not terminated inside its own 17 bytes.
    EXPECT_EQ(std::memcmp(raw + 230, "VORN_UKEY|1.0.0.1", 17), 0);
    EXPECT_EQ(Bytes(raw + 247, raw + 294), Bytes(47, 0));

    // A default-constructed device has no handles set, so the query is refused before it reaches
    // any token.
    CDeviceObj unbound;
    EXPECT_EQ(unbound.getDevInfo(&info), SAR_INVALIDHANDLEERR);
}

TEST_F(SkfObjTest, ApplicationsAndTheirHandles)
{
    // The list is a multi-string: the name, its terminator and one more empty terminator, which is
    // why two is added to strlen.
    const unsigned size = std::strlen(CDeviceObj::APPLICATION_NAME) + 2;
    char list[64];
    // One byte short gives SAR_BUFFER_TOO_SMALL, and len is set to the full size. A null buffer
    // then only reports that size, with SAR_OK.
    unsigned len = size - 1;
    EXPECT_EQ(dev_.enumApplication(list, &len), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, size);
    EXPECT_EQ(dev_.enumApplication(nullptr, &len), SAR_OK);
    EXPECT_EQ(len, size);
    ASSERT_EQ(dev_.enumApplication(list, &len), SAR_OK);
    EXPECT_EQ(Bytes(list, list + len), bytes(std::string(CDeviceObj::APPLICATION_NAME) + '\0' + '\0'));

    void *a = nullptr, *again = nullptr, *b = nullptr;
    char name[] = "SAVIX_APPLICATION_SM2", other[] = "other";
    ASSERT_EQ(dev_.openApplication(name, &a), SAR_OK);
    // Opening a name that is already open returns the same handle. A new name gets the next code,
    // 0x80110000 and then 0x80120000, above the device's 0x80100000.
    ASSERT_EQ(dev_.openApplication(name, &again), SAR_OK);
    ASSERT_EQ(dev_.openApplication(other, &b), SAR_OK);
    EXPECT_EQ(tok::skf::handleCode(a), 0x80110000ull);
    EXPECT_EQ(again, a);
    EXPECT_EQ(tok::skf::handleCode(b), 0x80120000ull);
    EXPECT_EQ(dev_.closeApplication(b), SAR_OK);
    // The second close fails because the first close retired the handle.
    EXPECT_EQ(dev_.closeApplication(b), SAR_INVALIDHANDLEERR);
    CApplicationObj* obj = nullptr;
    ASSERT_TRUE(dev_.getAppObj(a, &obj));
    // The application's key serial comes from the device serial that the fixture's emulated card
    // reports.
    EXPECT_EQ(obj->getKeySN(), ByteArray(serial().c_str()));
}

TEST_F(SkfObjTest, RandomBytes)
{
    unsigned char out[32] = {};
    // Both a zero length and 5120 bytes are refused, while 32 bytes succeed. The nonzero check can
    // only catch a call that writes nothing.
    EXPECT_EQ(dev_.genRandom(out, 0), SAR_FAIL);
    EXPECT_EQ(dev_.genRandom(out, 5120), SAR_FAIL);
    ASSERT_EQ(dev_.genRandom(out, sizeof out), SAR_OK);
    EXPECT_NE(Bytes(out, out + 32), Bytes(32, 0));
}

TEST_F(SkfObjTest, InitialisationPausesWhateverTheOutcome)
{
    // The scripted card refuses the button press. The pause hook still records one 2-second pause,
    // so the pause happens before the outcome is known.
    button(false);
    EXPECT_EQ(dev_.initDev(), SAR_FAIL);
    EXPECT_EQ(pauses(), std::vector<unsigned>{2});
    button(true);
    EXPECT_EQ(dev_.initDev(), SAR_OK);
    EXPECT_EQ(pauses(), (std::vector<unsigned>{2, 2}));
}

TEST_F(SkfObjTest, DigestSession)
{
    // SM3 with the SM2 identity digest in front, against OpenSSL.
    tokemu::Sm2Key key = tokemu::Sm2Key::generate();
    // publicXY is X then Y, 32 bytes each. The blob fields are 64 bytes wide, with each value
    // right-aligned at offset 32.
    const Bytes xy = key.publicXY();
    ECCPUBLICKEYBLOB pub{};
    pub.BitLen = 256;
    std::memcpy(pub.XCoordinate + 32, xy.data(), 32);
    std::memcpy(pub.YCoordinate + 32, xy.data() + 32, 32);
    // The array holds 17 bytes with the terminator, but only the 16 characters are passed as the
    // identity.
    unsigned char id[] = "1234567812345678";
    // The device must hash Z (over this identity and key) followed by "abc". That makes the
    // expected input Z || "abc".
    Bytes zAbc = tokemu::sm2Z(Bytes(id, id + 16), xy);
    zAbc.insert(zAbc.end(), {'a', 'b', 'c'});

    void* h = nullptr;
    ASSERT_EQ(dev_.digestInit(SGD_SM3, &pub, id, 16, &h), SAR_OK);
    // The digest session's handle code is the device code with 0xF112 in its low bits, which gives
    // 0x8010F112.
    EXPECT_EQ(tok::skf::handleCode(h), kDevHandle | 0xF112);
    unsigned char abc[] = "abc";
    unsigned char out[64];
    // 31 is one byte below the 32-byte SM3 output.
    unsigned len = 31;
    // A short buffer keeps the session and what it was fed.
    ASSERT_EQ(dev_.digestUpdate(h, abc, 1), SAR_OK);
    EXPECT_EQ(dev_.digest(h, abc + 1, 2, out, &len), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 32u);
    // The retry feeds "bc" again and still matches Z || "abc", so the refused call absorbed
    // nothing.
    ASSERT_EQ(dev_.digest(h, abc + 1, 2, out, &len), SAR_OK);
    EXPECT_EQ(Bytes(out, out + len), tokemu::digest("SM3", zAbc));
    // A successful digest ends the session, and its handle is invalid afterwards.
    EXPECT_EQ(dev_.digestUpdate(h, abc, 3), SAR_INVALIDHANDLEERR);

    // Without an identity: plain SM3; a new session discards the old one.
    ASSERT_EQ(dev_.digestInit(SGD_SHA256, nullptr, nullptr, 0, &h), SAR_OK);
    ASSERT_EQ(dev_.digestUpdate(h, abc, 3), SAR_OK);
    // Here the key is given but the identity is null with length 0.
    ASSERT_EQ(dev_.digestInit(SGD_SM3, &pub, nullptr, 0, &h), SAR_OK);
    len = sizeof out;
    ASSERT_EQ(dev_.digest(h, abc, 3, out, &len), SAR_OK);
    EXPECT_EQ(Bytes(out, out + len),
              hexBytes("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));

    const struct {
        unsigned alg;
        const char* name;
    } plain[] = {{SGD_SHA1, "SHA1"}, {SGD_SHA256, "SHA256"}, {SGD_SHA384_DIGEST, "SHA384"},
                 {SGD_SHA512_DIGEST, "SHA512"}, {SGD_MD5_DIGEST, "MD5"}};
    for (const auto& c : plain) {
        ASSERT_EQ(dev_.digestInit(c.alg, nullptr, nullptr, 0, &h), SAR_OK) << c.name;
        // A null output pointer only sets len to the digest size, which the later digestFinal then
        // uses as its buffer length.
        EXPECT_EQ(dev_.digestFinal(h, nullptr, &len), SAR_OK);
        ASSERT_EQ(dev_.digestUpdate(h, abc, 3), SAR_OK);
        ASSERT_EQ(dev_.digestFinal(h, out, &len), SAR_OK);
        EXPECT_EQ(Bytes(out, out + len), tokemu::digest(c.name, bytes(abc, 3))) << c.name;
    }
    // Algorithm id 3 is not one of the accepted digest ids.
    EXPECT_EQ(dev_.digestInit(3, nullptr, nullptr, 0, &h), SAR_INVALIDPARAMERR);
}

TEST_F(SkfObjTest, SetSymmKeyGivesOneSoftwareSm4Use)
{
    const Bytes key = hexBytes("0123456789abcdeffedcba9876543210");
    Bytes block = key;  // the published example encrypts the key itself
    const Bytes expected = hexBytes("681edf34d206965e86b3e94f536e4246");
    void* hKey = nullptr;
    EXPECT_EQ(dev_.setSymmKey(const_cast<unsigned char*>(key.data()), SGD_SMS4_ECB, &hKey),
              SAR_FAIL);  // the application is not open yet
    CApplicationObj* a = app(false);
    // The application is open but not logged in (app(false)), and that is enough for setSymmKey.
    ASSERT_EQ(dev_.setSymmKey(const_cast<unsigned char*>(key.data()), SGD_SMS4_ECB, &hKey), SAR_OK);

    void* hCtn = nullptr;
    CContainerObj* ctn = nullptr;
    // Opening the virtual container twice returns the same handle.
    ASSERT_TRUE(a->openVirtualContainer(hCtn));
    void* again = nullptr;
    ASSERT_TRUE(a->openVirtualContainer(again));
    EXPECT_EQ(again, hCtn);
    ASSERT_TRUE(a->getCtnObj(hCtn, &ctn));
    // The key handle matches the container handle in every bit above the low byte, which places
    // the key under that container.
    EXPECT_EQ(tok::skf::handleCode(hKey) & 0xFFFFFF00ull, tok::skf::handleCode(hCtn));

    BLOCKCIPHERPARAM param{};
    // A zeroed parameter block sets no IV and no padding for ECB.
    EXPECT_EQ(ctn->encryptInit(hKey, param), SAR_OK);
    unsigned char out[32];
    unsigned len = 0;
    // A null output reports 16, one block. With len 15 the buffer is too small, and a 15-byte
    // input is not a whole block.
    EXPECT_EQ(ctn->encrypt(hKey, block.data(), 16, nullptr, &len), SAR_OK);
    EXPECT_EQ(len, 16u);
    len = 15;
    EXPECT_EQ(ctn->encrypt(hKey, block.data(), 16, out, &len), SAR_BUFFER_TOO_SMALL);
    len = sizeof out;
    EXPECT_EQ(ctn->encrypt(hKey, block.data(), 15, out, &len), SAR_INVALIDPARAMERR);
    ASSERT_EQ(ctn->encrypt(hKey, block.data(), 16, out, &len), SAR_OK);
    EXPECT_EQ(Bytes(out, out + len), expected);
    // Used once: the token path answers from now on, and fails.
    EXPECT_EQ(ctn->encrypt(hKey, block.data(), 16, out, &len), SAR_FAIL);
    EXPECT_EQ(ctn->decrypt(hKey, out, 16, out, &len), SAR_FAIL);

    // A new key decrypts once; the previous handle is stale.
    void* hKey2 = nullptr;
    ASSERT_EQ(dev_.setSymmKey(const_cast<unsigned char*>(key.data()), SGD_SMS4_ECB, &hKey2), SAR_OK);
    // Setting a second key makes the first handle unknown to the container.
    EXPECT_EQ(ctn->encrypt(hKey, block.data(), 16, out, &len), SAR_KEYNOTFOUNTERR);
    unsigned char plain[16];
    len = sizeof plain;
    // Decrypting the known ciphertext must give back the key itself, because that was the
    // encrypted block.
    ASSERT_EQ(ctn->decrypt(hKey2, const_cast<unsigned char*>(expected.data()), 16, plain, &len),
              SAR_OK);
    EXPECT_EQ(Bytes(plain, plain + 16), block);

    // OpenSSL agrees on two blocks of random data.
    const Bytes data = tokemu::randomBytes(32);
    // hKey is reused for a fresh one-use key. The 32 bytes are two ECB blocks.
    ASSERT_EQ(dev_.setSymmKey(const_cast<unsigned char*>(key.data()), SGD_SMS4_ECB, &hKey), SAR_OK);
    len = sizeof out;
    ASSERT_EQ(ctn->encrypt(hKey, const_cast<unsigned char*>(data.data()), 32, out, &len), SAR_OK);
    Bytes reference;
    ASSERT_TRUE(tokemu::blockCipher("SM4-ECB", key, {}, data, true, reference));
    EXPECT_EQ(Bytes(out, out + 32), reference);

    // An algorithm id other than SGD_SMS4_ECB is refused.
    EXPECT_EQ(dev_.setSymmKey(const_cast<unsigned char*>(key.data()), 0x410, &hKey), SAR_FAIL);
}

TEST_F(SkfObjTest, RsaVerifyTakesBothPlacementsAndTheWholeBlock)
{
    // EVP_RSA_gen uses the exponent 65537, which the blobs below encode as big-endian bytes 00 01
    // 00 01.
    EVP_PKEY* raw = EVP_RSA_gen(1024);
    ASSERT_NE(raw, nullptr);
    osslref::PKey key(raw, &EVP_PKEY_free);
    const Bytes n = osslref::rsaPart(raw, OSSL_PKEY_PARAM_RSA_N);
    RSAPUBLICKEYBLOB left{}, right{};
    left.AlgID = right.AlgID = SGD_RSA;
    left.BitLen = right.BitLen = 1024;
    // The left blob holds the modulus in the first 128 bytes of the 256-byte field, and the right
    // blob holds it in the last 128. Verification must accept both.
    std::memcpy(left.Modulus, n.data(), 128);
    std::memcpy(right.Modulus + 128, n.data(), 128);
    left.PublicExponent[1] = left.PublicExponent[3] = 1;
    right.PublicExponent[1] = right.PublicExponent[3] = 1;

    Bytes msg = bytes(std::string("payment order"));
    const struct {
        const EVP_MD* md;
    } hashes[] = {{EVP_sha256()}, {EVP_sha1()}, {EVP_sha384()}, {EVP_sha512()}, {EVP_md5()}};
    // RSAVerify takes no hash id, yet every hash here is accepted. The hash is therefore
    // identified from the DigestInfo inside the recovered block.
    for (const auto& h : hashes) {
        Bytes sig = osslref::rsaSign(raw, h.md, msg);
        ASSERT_EQ(sig.size(), 128u);
        EXPECT_EQ(dev_.RSAVerify(&left, msg.data(), msg.size(), sig.data(), 128), SAR_OK);
        EXPECT_EQ(dev_.RSAVerify(&right, msg.data(), msg.size(), sig.data(), 128), SAR_OK);
        // Flipping one message bit must fail, and the bit is restored before the next hash.
        msg[0] ^= 1;
        EXPECT_EQ(dev_.RSAVerify(&left, msg.data(), msg.size(), sig.data(), 128), SAR_FAIL);
        msg[0] ^= 1;
    }

    // A block whose DigestInfo || H sits at the end but whose padding is
    // not all FF bytes is refused.
    Bytes digest = tokemu::digest("SHA256", msg);
    // The block follows PKCS #1 v1.5 type 1: 00 01, FF padding, a 00 separator, then prefix and
    // digest.
    Bytes block(128, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    block[40] = 0x00;  // stray byte inside the padding
    const Bytes prefix = hexBytes("3031300d060960864801650304020105000420");
    const std::size_t t = prefix.size() + 32;
    // The prefix is 19 bytes, so t = 51. The separator goes at 76, the prefix at 77..95 and the
    // digest at 96..127, leaving the stray byte at 40 inside the padding.
    block[128 - t - 1] = 0x00;
    std::copy(prefix.begin(), prefix.end(), block.end() - t);
    std::copy(digest.begin(), digest.end(), block.end() - 32);
    Bytes forged;
    // The raw private operation gives a value whose public operation returns exactly this block, a
    // signature over a malformed encoding.
    ASSERT_TRUE(osslref::rsaDecrypt(raw, RSA_NO_PADDING, block, forged));  // block^d
    EXPECT_EQ(dev_.RSAVerify(&left, msg.data(), msg.size(), forged.data(), 128), SAR_FAIL);
    // With the padding all FF again, the same construction is accepted.
    block[40] = 0xFF;
    ASSERT_TRUE(osslref::rsaDecrypt(raw, RSA_NO_PADDING, block, forged));
    EXPECT_EQ(dev_.RSAVerify(&left, msg.data(), msg.size(), forged.data(), 128), SAR_OK);

    RSAPUBLICKEYBLOB bad = left;
    // BitLen 1536 does not fit the 128-byte signature, and this is reported as bad input data.
    bad.BitLen = 1536;
    EXPECT_EQ(dev_.RSAVerify(&bad, msg.data(), msg.size(), forged.data(), 128), SAR_INDATAERR);
}

TEST_F(SkfObjTest, EccVerifyTakesTheMessage)
{
    tokemu::Sm2Key key = tokemu::Sm2Key::generate();
    const Bytes xy = key.publicXY();
    const Bytes msg = bytes(std::string("message to sign"));
    // e is SM3 over Z (with the default identity) followed by the message, as SM2 signing
    // requires.
    Bytes zm = tokemu::sm2Z(bytes(std::string("1234567812345678")), xy);
    zm.insert(zm.end(), msg.begin(), msg.end());
    const Bytes e = tokemu::digest("SM3", zm);
    const Bytes rs = key.signDigest(e);
    ASSERT_EQ(rs.size(), 64u);
    ECCPUBLICKEYBLOB pub{};
    pub.BitLen = 256;
    std::memcpy(pub.XCoordinate + 32, xy.data(), 32);
    std::memcpy(pub.YCoordinate + 32, xy.data() + 32, 32);
    ECCSIGNATUREBLOB sig{};
    std::memcpy(sig.r + 32, rs.data(), 32);
    std::memcpy(sig.s + 32, rs.data() + 32, 32);
    EXPECT_EQ(dev_.ECCVerify(&pub, const_cast<unsigned char*>(msg.data()), msg.size(), &sig), SAR_OK);
    // Passing e itself as the message fails, which shows the device hashes its input with Z before
    // verifying.
    EXPECT_EQ(dev_.ECCVerify(&pub, const_cast<unsigned char*>(e.data()), 32, &sig), SAR_FAIL);
    // Changing the last Y byte alters the key, so the signature no longer verifies.
    pub.YCoordinate[63] ^= 1;
    EXPECT_EQ(dev_.ECCVerify(&pub, const_cast<unsigned char*>(msg.data()), msg.size(), &sig), SAR_FAIL);
}

TEST_F(SkfObjTest, ExternalRsaKeyRoundTrip)
{
    RSAPRIVATEKEYBLOB pri;
    // Only 1024 and 2048 bits are accepted.
    EXPECT_EQ(dev_.genExtRSAKey(1536, &pri), SAR_INVALIDPARAMERR);
    for (unsigned bits : {1024u, 2048u}) {
        ASSERT_EQ(dev_.genExtRSAKey(bits, &pri), SAR_OK);
        const unsigned n = bits / 8;
        EXPECT_EQ(ULONG(pri.BitLen), bits);
        // The modulus is right-aligned in the 256-byte field behind zero bytes. A set top bit
        // means the key has its full bit length.
        EXPECT_EQ(Bytes(pri.Modulus, pri.Modulus + 256 - n), Bytes(256 - n, 0));
        EXPECT_NE(pri.Modulus[256 - n] & 0x80, 0);
        EXPECT_EQ(Bytes(pri.PublicExponent, pri.PublicExponent + 4), (Bytes{0, 1, 0, 1}));
        RSAPUBLICKEYBLOB pub{};
        pub.AlgID = SGD_RSA;
        pub.BitLen = bits;
        std::memcpy(pub.Modulus, pri.Modulus, 256);
        std::memcpy(pub.PublicExponent, pri.PublicExponent, 4);

        // Starting with 0x01 keeps the input below the modulus, whose first byte is at least 0x80.
        Bytes in(n, 0x5A);
        in[0] = 0x01;
        unsigned char mid[256], back[256];
        unsigned len = 0;
        // A null output reports n bytes, and n - 1 is refused as too small.
        ASSERT_EQ(dev_.extRSAPriKeyOperation(&pri, in.data(), n, nullptr, &len), SAR_OK);
        EXPECT_EQ(len, n);
        len = n - 1;
        EXPECT_EQ(dev_.extRSAPriKeyOperation(&pri, in.data(), n, mid, &len), SAR_BUFFER_TOO_SMALL);
        len = n;
        ASSERT_EQ(dev_.extRSAPriKeyOperation(&pri, in.data(), n, mid, &len), SAR_OK);
        len = n;
        ASSERT_EQ(dev_.extRSAPubKeyOperation(&pub, mid, n, back, &len), SAR_OK);
        // The public operation undoes the private one and returns the input.
        EXPECT_EQ(Bytes(back, back + len), in);
        // The same public key left-aligned, as the public-key export writes it.
        RSAPUBLICKEYBLOB left = pub;
        std::memset(left.Modulus, 0, 256);
        // The modulus is moved to the start of the field with zeros after it, the left-aligned
        // form that verification also accepted.
        std::memcpy(left.Modulus, pri.Modulus + 256 - n, n);
        len = n;
        ASSERT_EQ(dev_.extRSAPubKeyOperation(&left, mid, n, back, &len), SAR_OK);
        EXPECT_EQ(Bytes(back, back + len), in);

        // OpenSSL's private operation with the same key gives the same block.
        osslref::PKey key = osslref::rsaFromParts(bytes(pri.Modulus + 256 - n, n), {1, 0, 1},
                                                  bytes(pri.PrivateExponent, 256));
        Bytes reference;
        ASSERT_TRUE(osslref::rsaDecrypt(key.get(), RSA_NO_PADDING, in, reference));
        EXPECT_EQ(reference, bytes(mid, n));
    }
    // A left-aligned 1024-bit private blob is refused without reading more.
    ASSERT_EQ(dev_.genExtRSAKey(1024, &pri), SAR_OK);
    // The 1024-bit modulus is moved to the front of the field, with zeros behind it.
    std::memmove(pri.Modulus, pri.Modulus + 128, 128);
    std::memset(pri.Modulus + 128, 0, 128);
    unsigned char in[128] = {1}, out[128];
    unsigned len = sizeof out;
    EXPECT_EQ(dev_.extRSAPriKeyOperation(&pri, in, 128, out, &len), SAR_INDATAERR);
    // The external ECC calls answer with fixed codes: signing fails, and verifying is reported as
    // not supported, even with null arguments.
    EXPECT_EQ(dev_.extECCSign(nullptr, nullptr, 0, nullptr), SAR_FAIL);
    EXPECT_EQ(dev_.extECCVerify(nullptr, nullptr, 0, nullptr), SAR_NOTSUPPORTYETERR);
}
