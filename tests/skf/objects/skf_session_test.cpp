// SPDX-License-Identifier: Apache-2.0
// Session keys and symmetric calls of the container object: keys exported
// under outside RSA and SM2 keys and opened by OpenSSL, the enveloped SM2
// exchange-key import, session-key import, SM2 encryption with the signing
// key on the token, and the token path of the symmetric and MAC calls.
#include <cstring>

#include "skf_fixture.h"

using namespace skftest;

namespace {

// Fixture that adds three helpers to SkfObjTest: a container holding an SM2 key pair, conversion
// of the card's SM2 ciphertext into ECCCIPHERBLOB bytes, and an enveloped exchange key built for a
// given signing public key.
class SkfSessionTest : public SkfObjTest {
protected:
    void* sm2Container(const std::string& name)
    {
        // Key generation needs the user PIN. A failure is only an EXPECT, so the handle is
        // returned either way and the later checks report the problem.
        void* h = create(name);
        ECCPUBLICKEYBLOB blob;
        UKeyPin pin = userPin();
        EXPECT_EQ(ctn(h)->genECCKeyPair(SGD_SM2_1, &blob, pin), SAR_OK);
        return h;
    }

    /// x1 || y1 || C3 || C2 (the card's order) into an ECCCIPHERBLOB image.
    static std::vector<std::uint8_t> cipherBlob(const Bytes& card)
    {
        // The card's ciphertext has three fixed 32-byte parts (x1, y1, C3) before C2, so anything
        // under 96 bytes cannot be split. The failure is recorded and an empty vector is returned.
        if (card.size() < 96) {
            ADD_FAILURE() << "short SM2 ciphertext";
            return {};
        }
        // C2 is whatever follows the fixed parts. For example, a 112-byte card ciphertext gives a
        // 16-byte C2 and CipherLen 16.
        const std::size_t c2 = card.size() - 96;
        ECCCIPHERBLOB head{};
        // The 32-byte coordinates go into the upper half of the 64-byte fields. The lower 32 bytes
        // keep the zeros from value-initialisation, which the export test checks.
        std::copy(card.begin(), card.begin() + 32, head.XCoordinate + 32);
        std::copy(card.begin() + 32, card.begin() + 64, head.YCoordinate + 32);
        std::copy(card.begin() + 64, card.begin() + 96, head.HASH);
        head.CipherLen = static_cast<ULONG>(c2);
        const auto* h = reinterpret_cast<const std::uint8_t*>(&head);
        // Only the header bytes of the struct are copied, and C2 is appended after them. The
        // vector therefore holds exactly header plus CipherLen bytes, whatever array size the
        // struct declares for Cipher.
        std::vector<std::uint8_t> out(h, h + ECCCIPHERBLOB_HEADER_LEN);
        out.insert(out.end(), card.begin() + 96, card.end());
        return out;
    }

    /// An exchange key pair enveloped for the signing key whose public
    /// half is signXY.
    static std::vector<std::uint8_t> envelope(const Bytes& signXY, const tokemu::Sm2Key& exch,
                                              ULONG symmAlg = SGD_SMS4_ECB)
    {
        // A random 16-byte SM4 key seals the private scalar. The plaintext is 32 zero bytes
        // followed by the scalar, and the first 64 sealed bytes go into cbEncryptedPriKey.
        const Bytes key = tokemu::randomBytes(16);
        Bytes plain(32, 0);
        const Bytes d = exch.privateScalar();
        plain.insert(plain.end(), d.begin(), d.end());
        Bytes sealed;
        // Sealing always uses SM4-ECB whatever symmAlg says. symmAlg only sets the field the token
        // reads.
        EXPECT_TRUE(tokemu::blockCipher("SM4-ECB", key, {}, plain, true, sealed));
        // The SM4 key itself is SM2-encrypted to the signing public key. The card-order result is
        // then converted to the blob layout.
        const std::vector<std::uint8_t> wrapped =
            cipherBlob(tokemu::Sm2Key::fromPublic(signXY).encrypt(key));
        // 208 is the size of the fields before ECCCipherBlob, since the types test asserts
        // sizeof(ENVELOPEDKEYBLOB) == 208 + sizeof(ECCCIPHERBLOB). The zero-filled buffer is sized
        // for the real cipher length, not the struct's.
        std::vector<std::uint8_t> out(208 + wrapped.size(), 0);
        auto* env = reinterpret_cast<ENVELOPEDKEYBLOB*>(out.data());
        env->Version = 1;
        env->ulSymmAlgID = symmAlg;
        env->ulBits = 256;
        std::memcpy(env->cbEncryptedPriKey, sealed.data(), 64);
        env->PubKey.BitLen = 256;
        const Bytes xy = exch.publicXY();
        std::memcpy(env->PubKey.XCoordinate + 32, xy.data(), 32);
        std::memcpy(env->PubKey.YCoordinate + 32, xy.data() + 32, 32);
        std::memcpy(out.data() + 208, wrapped.data(), wrapped.size());
        return out;
    }
};

}  // namespace

TEST_F(SkfSessionTest, RsaExportedSessionKeyOpensWithOpenSsl)
{
    // The outside key comes from OpenSSL. Its 2048-bit modulus fills all 256 bytes copied into the
    // blob.
    EVP_PKEY* raw = EVP_RSA_gen(2048);
    ASSERT_NE(raw, nullptr);
    osslref::PKey key(raw, &EVP_PKEY_free);
    const Bytes n = osslref::rsaPart(raw, OSSL_PKEY_PARAM_RSA_N);
    RSAPUBLICKEYBLOB pub{};
    pub.AlgID = SGD_RSA;
    pub.BitLen = 2048;
    std::memcpy(pub.Modulus, n.data(), 256);
    // Bytes 00 01 00 01 of the four-byte exponent field give 65537 big-endian, the exponent
    // EVP_RSA_gen uses.
    pub.PublicExponent[1] = pub.PublicExponent[3] = 1;

    void* h = create("session");
    UKeyPin pin;
    unsigned char out[256];
    // 255 is one byte short of the 256-byte RSA result, so the first call must report
    // SAR_BUFFER_TOO_SMALL.
    unsigned len = 255;
    void* hKey = nullptr;
    EXPECT_EQ(ctn(h)->RSAExportSessionKey(SGD_SMS4_ECB, &pub, out, &len, &hKey, pin),
              SAR_BUFFER_TOO_SMALL);
    len = sizeof out;
    ASSERT_EQ(ctn(h)->RSAExportSessionKey(SGD_SMS4_ECB, &pub, out, &len, &hKey, pin), SAR_OK);
    ASSERT_EQ(len, 256u);
    Bytes opened;
    // The key opens under PKCS#1 v1.5 with the outside private key. The 16 bytes inside are the
    // SM4 session key.
    ASSERT_TRUE(osslref::rsaDecrypt(raw, RSA_PKCS1_PADDING, bytes(out, len), opened));
    EXPECT_EQ(opened.size(), 16u);
    // The key handle carries the container's code in all but its low byte.
    EXPECT_EQ(tok::skf::handleCode(hKey) & 0xFFFFFF00ull, tok::skf::handleCode(h));
    // The key is stored nowhere: the handle serves no cipher.
    unsigned char data[16] = {};
    // The call is refused even as a size query with null output. The device key in the last test
    // answers such queries.
    EXPECT_EQ(ctn(h)->encrypt(hKey, data, 16, nullptr, &len), SAR_KEYNOTFOUNTERR);

    RSAPUBLICKEYBLOB bad = pub;
    bad.BitLen = 1000;
    // A BitLen of 1000 is refused as bad input; an unaccepted algorithm id gets SAR_FAIL.
    EXPECT_EQ(ctn(h)->RSAExportSessionKey(SGD_SMS4_ECB, &bad, out, &len, &hKey, pin), SAR_INDATAERR);
    EXPECT_EQ(ctn(h)->RSAExportSessionKey(0x403, &pub, out, &len, &hKey, pin), SAR_FAIL);
    ECCPUBLICKEYBLOB ecc{};
    ECCCIPHERBLOB cipher{};
    void* sm2 = sm2Container("sm2");
    // A container holding an SM2 key cannot export under RSA, and an RSA container cannot export
    // under ECC. After the export above, len is 256, which serves as the capacity for
    // exportPublicKey.
    EXPECT_EQ(ctn(sm2)->RSAExportSessionKey(SGD_SMS4_ECB, &pub, out, &len, &hKey, pin), SAR_FAIL);
    ASSERT_EQ(ctn(sm2)->exportPublicKey(true, reinterpret_cast<unsigned char*>(&ecc), &len), SAR_OK);
    RSAPUBLICKEYBLOB rsaBlob;
    void* rsa = create("rsa");
    // The assignment gives pin the user PIN only here; the earlier calls ran with a default
    // UKeyPin.
    ASSERT_EQ(ctn(rsa)->genRSAKeyPair(1024, &rsaBlob, pin = userPin()), SAR_OK);
    EXPECT_EQ(ctn(rsa)->ECCExportSessionKey(SGD_SMS4_ECB, &ecc, &cipher, &hKey, pin), SAR_FAIL);
}

TEST_F(SkfSessionTest, Sm2ExportedSessionKeyOpensWithOpenSsl)
{
    tokemu::Sm2Key outside = tokemu::Sm2Key::generate();
    const Bytes xy = outside.publicXY();
    ECCPUBLICKEYBLOB pub{};
    pub.BitLen = 256;
    std::memcpy(pub.XCoordinate + 32, xy.data(), 32);
    std::memcpy(pub.YCoordinate + 32, xy.data() + 32, 32);

    void* h = sm2Container("sm2session");
    // The 0xEE fill shows any byte the call leaves unwritten. The zero check on the first 32 X
    // bytes therefore proves the call writes the whole field.
    std::vector<std::uint8_t> buf(ECCCIPHERBLOB_HEADER_LEN + 16, 0xEE);
    auto* out = reinterpret_cast<ECCCIPHERBLOB*>(buf.data());
    void* hKey = nullptr;
    UKeyPin pin;
    ASSERT_EQ(ctn(h)->ECCExportSessionKey(SGD_SMS4_CBC, &pub, out, &hKey, pin), SAR_OK);
    EXPECT_EQ(ULONG(out->CipherLen), 16u);
    EXPECT_EQ(bytes(out->XCoordinate, 32), Bytes(32, 0));
    // The right-aligned halves and the 16 cipher bytes are re-encoded as DER so OpenSSL can
    // decrypt with the outside private key.
    const Bytes der = osslref::sm2CipherDer(out->XCoordinate + 32, out->YCoordinate + 32, out->HASH,
                                            out->Cipher, 16);
    Bytes plain;
    ASSERT_TRUE(osslref::sm2Decrypt(static_cast<EVP_PKEY*>(outside.evp()), der, plain));
    EXPECT_EQ(plain.size(), 16u);
    // The record keeps the container's own type.
    ContainerInfo info;
    ASSERT_EQ(T_ConnectContainer(dev_.getInnerDevHandle(), ByteArray("sm2session"), info).code(), 0);
    EXPECT_EQ(info._soType, 2);

    pub.YCoordinate[63] ^= 1;  // not a point of the curve
    EXPECT_EQ(ctn(h)->ECCExportSessionKey(SGD_SMS4_ECB, &pub, out, &hKey, pin), SAR_INDATAERR);
}

TEST_F(SkfSessionTest, EnvelopedExchangeKeyAndSessionKeyImport)
{
    void* h = sm2Container("exch");
    const Handle sign = ctn(h)->m_hSigKey;
    // The signing key's public X||Y is read from the token object, so the envelope is built for
    // the key the card actually holds.
    const Bytes signXY = sm2XY(sign.getId());
    tokemu::Sm2Key exch = tokemu::Sm2Key::generate();
    UKeyPin pin = userPin();

    // Refused before any token work: symmetric algorithm, oversized cipher.
    auto env = envelope(signXY, exch, SGD_SMS4_CBC);
    EXPECT_EQ(ctn(h)->importECCKeyPair(reinterpret_cast<ENVELOPEDKEYBLOB*>(env.data()), pin),
              SAR_INVALIDPARAMERR);
    env = envelope(signXY, exch);
    auto* blob = reinterpret_cast<ENVELOPEDKEYBLOB*>(env.data());
    // A CipherLen larger than the built blob is refused before the card is asked.
    blob->ECCCipherBlob.CipherLen = 3853;
    EXPECT_EQ(ctn(h)->importECCKeyPair(blob, pin), SAR_INVALIDPARAMERR);
    // A public key that does not match: the card refuses, nothing is kept.
    blob->ECCCipherBlob.CipherLen = 16;
    // Flipping one bit of the public X makes it disagree with the sealed private scalar. The flip
    // is undone before the successful import.
    blob->PubKey.XCoordinate[63] ^= 1;
    EXPECT_EQ(ctn(h)->importECCKeyPair(blob, pin), SAR_FAIL);
    EXPECT_FALSE(ctn(h)->m_hExcKey.isValid());
    // After the failed import, the signing key is still the only key object on the token.
    EXPECT_EQ(keyObjects(), std::vector<int>{sign.getId()});

    blob->PubKey.XCoordinate[63] ^= 1;
    ASSERT_EQ(ctn(h)->importECCKeyPair(blob, pin), SAR_OK);
    const Handle ex = ctn(h)->m_hExcKey;
    ASSERT_TRUE(ex.isValid());
    // The imported exchange key's public half on the token equals the generated key's.
    EXPECT_EQ(sm2XY(ex.getId()), exch.publicXY());
    ContainerInfo info;
    ASSERT_EQ(T_ConnectContainer(dev_.getInnerDevHandle(), ByteArray("exch"), info).code(), 0);
    // The stored container record now names both key objects.
    EXPECT_EQ(info._hExObj, ex);
    EXPECT_EQ(info._hSignObj, sign);

    // A session key wrapped for the exchange key decrypts on the token, but
    // there is no token object to hold it.
    std::vector<std::uint8_t> wrapped = cipherBlob(exch.encrypt(tokemu::randomBytes(16)));
    void* hKey = nullptr;
    EXPECT_EQ(ctn(h)->importSessionKey(SGD_SMS4_ECB, wrapped.data(),
                                       static_cast<unsigned>(wrapped.size()), &hKey, pin),
              SAR_OBJERR);
    // On failure the output handle is left null.
    EXPECT_EQ(hKey, nullptr);
    // Lengths other than the blob's own size are refused here: one byte short, and 100.
    EXPECT_EQ(ctn(h)->importSessionKey(SGD_SMS4_ECB, wrapped.data(),
                                       static_cast<unsigned>(wrapped.size()) - 1, &hKey, pin),
              SAR_INVALIDPARAMERR);
    EXPECT_EQ(ctn(h)->importSessionKey(SGD_SMS4_ECB, wrapped.data(), 100, &hKey, pin),
              SAR_INVALIDPARAMERR);
    // A container with no keys fails outright rather than with a parameter error.
    void* none = create("none");
    EXPECT_EQ(ctn(none)->importSessionKey(SGD_SMS4_ECB, wrapped.data(),
                                          static_cast<unsigned>(wrapped.size()), &hKey, pin),
              SAR_FAIL);
}

TEST_F(SkfSessionTest, EccPubEncryptWithTheSigningKey)
{
    void* h = sm2Container("enc");
    const int id = ctn(h)->m_hSigKey.getId();
    const Bytes data = tokemu::randomBytes(16);
    // Eight spare bytes of 0xEE follow the blob so that an overrun would show up.
    std::vector<std::uint8_t> buf(ECCCIPHERBLOB_HEADER_LEN + 16 + 8, 0xEE);
    auto* out = reinterpret_cast<ECCCIPHERBLOB*>(buf.data());
    ASSERT_EQ(ctn(h)->eccPubEncrypt(const_cast<unsigned char*>(data.data()), 16, out), SAR_OK);
    EXPECT_EQ(ULONG(out->CipherLen), 16u);
    // Exactly the blob is written; the bytes after it are the caller's.
    EXPECT_EQ(Bytes(buf.end() - 8, buf.end()), Bytes(8, 0xEE));
    // The private scalar of the token's signing key opens the ciphertext with OpenSSL, so the call
    // encrypted to that key's public half.
    tokemu::Sm2Key key = tokemu::Sm2Key::fromPrivate(sm2Private(id));
    Bytes plain;
    ASSERT_TRUE(osslref::sm2Decrypt(static_cast<EVP_PKEY*>(key.evp()),
                                    osslref::sm2CipherDer(out->XCoordinate + 32,
                                                          out->YCoordinate + 32, out->HASH,
                                                          out->Cipher, 16),
                                    plain));
    EXPECT_EQ(plain, data);
    void* none = create("none");
    // A container without a signing key gets SAR_FAIL.
    EXPECT_EQ(ctn(none)->eccPubEncrypt(const_cast<unsigned char*>(data.data()), 16, out), SAR_FAIL);
}

TEST_F(SkfSessionTest, TokenPathOfTheSymmetricCalls)
{
    CApplicationObj* a = app(false);
    unsigned char key[16] = {1, 2, 3};
    void* hKey = nullptr;
    // A device-level key in a virtual container has no key on the token. Size queries succeed
    // while the actual work fails there.
    ASSERT_EQ(dev_.setSymmKey(key, SGD_SMS4_CBC, &hKey), SAR_OK);
    void* hCtn = nullptr;
    ASSERT_TRUE(a->openVirtualContainer(hCtn));
    CContainerObj* c = ctn(hCtn);
    unsigned char data[40] = {}, out[64];
    unsigned len = 0;

    // Size queries answer without the token; the work itself fails there.
    EXPECT_EQ(c->encrypt(hKey, data, 40, nullptr, &len), SAR_OK);
    // 40 bytes round up to whole 16-byte blocks: three blocks, 48 bytes. Decrypt reports the same
    // 48 bound.
    EXPECT_EQ(len, 48u);
    EXPECT_EQ(c->decrypt(hKey, data, 40, nullptr, &len), SAR_OK);
    EXPECT_EQ(len, 48u);
    len = 47;
    // 47 is one byte under the reported 48, so it is refused before the token is used.
    EXPECT_EQ(c->decrypt(hKey, data, 40, out, &len), SAR_BUFFER_TOO_SMALL);
    len = sizeof out;
    EXPECT_EQ(c->encrypt(hKey, data, 40, out, &len), SAR_FAIL);
    EXPECT_EQ(c->encryptUpdate(hKey, data, 16, out, &len), SAR_FAIL);
    // With no pending data, the final size query reports one 16-byte block.
    EXPECT_EQ(c->encryptFinal(hKey, nullptr, &len), SAR_OK);
    EXPECT_EQ(len, 16u);
    len = 15;
    // 15 is under one block and is refused. 16 passes the size check and then fails on the token.
    EXPECT_EQ(c->decryptFinal(hKey, out, &len), SAR_BUFFER_TOO_SMALL);
    len = 16;
    EXPECT_EQ(c->decryptFinal(hKey, out, &len), SAR_FAIL);

    BLOCKCIPHERPARAM param{};
    void* hMac = nullptr;
    // A zero IVLen is refused, here with SAR_INVALIDHANDLEERR. IVLen 16 is accepted, and the MAC
    // handle is the key handle itself.
    EXPECT_EQ(c->macInit(hKey, &param, &hMac), SAR_INVALIDHANDLEERR);
    param.IVLen = 16;
    ASSERT_EQ(c->macInit(hKey, &param, &hMac), SAR_OK);
    EXPECT_EQ(hMac, hKey);
    // The MAC size query also reports 48 for 40 bytes, without the token.
    EXPECT_EQ(c->mac(hMac, data, 40, nullptr, &len), SAR_OK);
    EXPECT_EQ(len, 48u);
    len = sizeof out;
    EXPECT_EQ(c->mac(hMac, data, 40, out, &len), SAR_FAIL);
    EXPECT_EQ(c->macUpdate(hMac, data, 16), SAR_FAIL);
    EXPECT_EQ(c->macFinal(hMac, nullptr, &len), SAR_OK);

    // ORing 0x77 into the container's code gives a handle under that container that names no key.
    // Init calls with it get SAR_KEYNOTFOUNTERR, while the real key's decryptInit succeeds.
    void* stale = tok::skf::codeHandle(tok::skf::handleCode(hCtn) | 0x77);
    EXPECT_EQ(c->encryptInit(stale, param), SAR_KEYNOTFOUNTERR);
    EXPECT_EQ(c->decryptInit(hKey, param), SAR_OK);
    EXPECT_EQ(c->macInit(stale, &param, &hMac), SAR_KEYNOTFOUNTERR);
}
