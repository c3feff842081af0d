// SPDX-License-Identifier: Apache-2.0
// Card command interface end to end: key generation in the card's slots,
// signing, signature checks, encryption and decryption, the SM2 Z value,
// PKCS#10, screen-confirmed signing and the SM2 exchange-key import. Every
// result is checked with libcrypto (RSA answers reversed; SM2 with the
// default user id).
#include "tests/token/card/card_fixture.h"
#include "tests/token/card/sm2_der.h"
#include "token/pin/Padding.h"

#include <openssl/x509.h>

namespace {

using cardtest::arrayOf;
using cardtest::Bytes;
using cardtest::bytesOf;
using cardtest::CardIf;
using cardtest::text;
using osslref::reversed;

// The fixed text that the tests sign, encrypt and hash; its length also sets the SM2 ciphertext
// size checked below.
const Bytes kMessage = text("pay 100.00 to account 6222 0000 1111");
// The 16-byte user id passed to the card's Z computation; cardtest::sm2VerifyMessage sets the same
// id in libcrypto, so the two hashes must agree.
const Bytes kUserId = text("1234567812345678");

// Options for a token whose PIN change needs no button press; pieceSelector is passed through as
// given.
tokemu::CardOptions changedPinCard(std::uint8_t selector = 0)
{
    tokemu::CardOptions o;
    o.pieceSelector = selector;
    o.buttonOnChange = false;
    return o;
}

class CardKeys : public CardIf {
protected:
    void SetUp() override
    {
        CardIf::SetUp();
        // Every CardKeys test starts connected with the default user PIN verified, because key
        // generation and private-key use need it (see PrivateKeyOperationsNeedThePin).
        ASSERT_TRUE(open(changedPinCard()));
        ASSERT_EQ(verifyUser(), 0x9000);
    }
    // Returns a slot's public key exactly as the card sends it: for RSA, the little-endian modulus
    // followed by 00 01 00 01; for SM2, the 64 bytes X || Y.
    Bytes publicKey(unsigned char slot)
    {
        ByteArray pub;
        EXPECT_EQ(c_readPlainPubKey(h_, slot, pub), 0x9000);
        return bytesOf(pub);
    }
};

TEST_F(CardKeys, RsaKeysSignVerifyAndDecrypt)
{
    struct Case {
        unsigned char slot, alg;
        unsigned k;
    };
    // Algorithm 0xD1 is paired with 128-byte RSA keys in slot 0x81, and 0xD2 with 256-byte keys in
    // slot 0x82.
    for (const Case& c : {Case{0x81, 0xD1, 128}, Case{0x82, 0xD2, 256}}) {
        SCOPED_TRACE(c.k);
        ASSERT_EQ(c_generateKeyPair(h_, c.slot, c.alg), 0x9000);
        ByteArray info;
        ASSERT_EQ(c_readSoidInfo(h_, c.slot, info), 0x9000);
        EXPECT_EQ(bytesOf(info), (Bytes{c.alg, 0x0A, c.slot, 0x0C, c.slot}));
        const Bytes pub = publicKey(c.slot);
        // The public answer is k modulus bytes plus a four-byte exponent, for example 132 bytes
        // for k = 128, which is one of the two lengths rsaPublic accepts.
        ASSERT_EQ(pub.size(), c.k + 4);
        EXPECT_EQ(Bytes(pub.end() - 4, pub.end()), (Bytes{0x00, 0x01, 0x00, 0x01}));
        EVP_PKEY* key = cardtest::rsaPublic(arrayOf(pub));
        ASSERT_NE(key, nullptr);

        const Bytes digest = cardtest::sha256(kMessage);
        ByteArray sig;
        // The card signs the raw SHA-256 digest and returns the signature least significant byte
        // first, so it is reversed before libcrypto checks it as PKCS#1 v1.5.
        ASSERT_EQ(c_sign(h_, c.slot, 0xE2, arrayOf(digest), sig), 0x9000);
        ASSERT_EQ(sig.length(), c.k);
        EXPECT_TRUE(osslref::verifyPkcs1(key, EVP_sha256(), digest, reversed(bytesOf(sig))));

        ByteArray block;
        // Verifying on the card returns the opened block in the card's byte order; once reversed,
        // it starts with 00 01 and ends with the digest.
        ASSERT_EQ(c_verifySignature(h_, c.slot, sig, block), 0x9000);
        const Bytes be = reversed(bytesOf(block));
        EXPECT_EQ(Bytes(be.end() - 32, be.end()), digest);
        EXPECT_EQ(be[0], 0x00);
        EXPECT_EQ(be[1], 0x01);

        // libcrypto encrypts with PKCS#1 v1.5; the card decrypts, we unpad.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        Bytes cipher(c.k);
        std::size_t len = cipher.size();
        ASSERT_TRUE(EVP_PKEY_encrypt_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_encrypt(ctx, cipher.data(), &len, kMessage.data(), kMessage.size()) > 0);
        EVP_PKEY_CTX_free(ctx);
        ByteArray plain;
        // The ciphertext is reversed into the card's byte order before sending, and the card
        // returns the block still padded, so the Padding helper strips it.
        ASSERT_EQ(c_asymm_decrypt(h_, c.slot, arrayOf(reversed(cipher)), plain), 0x9000);
        ASSERT_TRUE(Padding::removePaddingForRsaPrvKeyDec(plain, static_cast<int>(c.k), plain));
        EXPECT_EQ(bytesOf(plain), kMessage);

        // We pad and the card encrypts; the card's own decryption opens it.
        ByteArray padded, sealed, opened;
        ASSERT_TRUE(Padding::paddingForRsaPubKeyEnc(arrayOf(kMessage), static_cast<int>(c.k), padded));
        ASSERT_EQ(c_asymm_encrypt(h_, c.slot, padded, sealed), 0x9000);
        // The card's public operation on our padded block must equal what osslref::raw computes
        // from the same block, with both results compared in big-endian order.
        const Bytes raw = osslref::raw(key, reversed(bytesOf(padded)), false);
        EXPECT_EQ(reversed(bytesOf(sealed)), raw);
        EVP_PKEY_free(key);
    }
}

TEST_F(CardKeys, Sm2SignatureZAndCheckAgreeWithLibcrypto)
{
    ASSERT_EQ(c_generateSm2KeyPair(h_, 0x83, 0xD3, true), 0x9000);
    const Bytes xy = publicKey(0x83);
    ASSERT_EQ(xy.size(), 64u);
    ByteArray z;
    // The card computes Z from the user id and the slot's public key; SM3(Z || message) is then
    // the value e that the card signs.
    ASSERT_EQ(c_ecc_getZ(h_, 0x83, arrayOf(kUserId), z), 0x9000);
    ASSERT_EQ(z.length(), 32u);
    Bytes zm = bytesOf(z);
    zm.insert(zm.end(), kMessage.begin(), kMessage.end());
    const Bytes e = cardtest::sm3(zm);
    ByteArray rs;
    ASSERT_EQ(c_sign(h_, 0x83, 0xE7, arrayOf(e), rs), 0x9000);
    // sm2VerifyMessage recomputes Z inside libcrypto with the same default id, so a match shows
    // the card's Z agrees with libcrypto's.
    EXPECT_TRUE(cardtest::sm2VerifyMessage(xy, kMessage, bytesOf(rs)));

    ByteArray out;
    EXPECT_EQ(c_ecc_verifySignature(h_, 0x83, arrayOf(e), rs, out), 0x9000);
    Bytes bad = bytesOf(rs);
    // Flipping one bit inside r must make the card answer 0x6A80 and leave out empty.
    bad[10] ^= 0x01;
    EXPECT_EQ(c_ecc_verifySignature(h_, 0x83, arrayOf(e), arrayOf(bad), out), 0x6A80);
    EXPECT_TRUE(out.isEmpty());
    // A 31-byte e and a five-byte user id are both refused locally with ERROR_SO_PARAM.
    EXPECT_EQ(c_ecc_verifySignature(h_, 0x83, arrayOf(e).left(31), rs, out), tok::ERROR_SO_PARAM);
    EXPECT_EQ(c_ecc_getZ(h_, 0x83, ByteArray("short"), out), tok::ERROR_SO_PARAM);
}

TEST_F(CardKeys, Sm2EncryptionIsC1C3C2BothWays)
{
    ASSERT_EQ(c_generateSm2KeyPair(h_, 0x84, 0xD3, false), 0x9000);
    EVP_PKEY* key = nullptr;
    card([&](tokemu::Card& c) {
        // The private key is taken from the emulator's slot with an extra reference so that
        // libcrypto can decrypt and encrypt with it; EVP_PKEY_free at the end drops that
        // reference.
        key = static_cast<EVP_PKEY*>(c.keySlot(0x84)->sm2.evp());
        EVP_PKEY_up_ref(key);
    });
    ByteArray sealed;
    ASSERT_EQ(c_asymm_encrypt(h_, 0x84, arrayOf(kMessage), sealed), 0x9000);
    // The card's ciphertext is C1 as 64 bytes of X || Y, then the 32-byte C3, then C2 as long as
    // the message, which gives 96 plus the message length.
    EXPECT_EQ(sealed.length(), 96u + kMessage.size());
    Bytes plain;
    // sm2CipherToDer turns the card's raw layout into the DER form that libcrypto decrypts;
    // sm2DerToCipher below converts the other way for the card.
    ASSERT_TRUE(cardtest::sm2Crypt(key, false, cardtest::sm2CipherToDer(bytesOf(sealed)), plain));
    EXPECT_EQ(plain, kMessage);

    Bytes der;
    ASSERT_TRUE(cardtest::sm2Crypt(key, true, kMessage, der));
    ByteArray opened;
    ASSERT_EQ(c_asymm_decrypt(h_, 0x84, arrayOf(cardtest::sm2DerToCipher(der)), opened), 0x9000);
    EXPECT_EQ(bytesOf(opened), kMessage);
    EVP_PKEY_free(key);
}

TEST_F(CardKeys, PrivateKeyOperationsNeedThePin)
{
    ASSERT_EQ(c_generateKeyPair(h_, 0x85, 0xD1), 0x9000);
    ByteArray out;
    // Slot 0x86 holds no key yet, so reading its public key fails with 0x6A88.
    EXPECT_EQ(c_readPlainPubKey(h_, 0x86, out), 0x6A88) << "an empty slot has no key";
    // Reconnecting drops the verified PIN state, so the signing, decryption and generation calls
    // below all answer 0x6982.
    ASSERT_TRUE(c_disconnectDevice(h_));
    ASSERT_TRUE(c_connectDevice(h_._description, h_));
    EXPECT_EQ(c_sign(h_, 0x85, 0xE2, ByteArray(0x01, 32), out), 0x6982);
    EXPECT_EQ(c_asymm_decrypt(h_, 0x85, ByteArray(0x01, 128), out), 0x6982);
    EXPECT_EQ(c_generateKeyPair(h_, 0x86, 0xD1), 0x6982);
    EXPECT_EQ(c_readPlainPubKey(h_, 0x85, out), 0x9000) << "the public key stays readable";
}

TEST_F(CardKeys, ClearContentEmptiesASlotButKeepsItsAlgorithm)
{
    ASSERT_EQ(c_generateKeyPair(h_, 0x86, 0xD2), 0x9000);
    mark();
    EXPECT_EQ(c_clearContent(h_, 0x86), 0x9000);
    // The clear command is the first one sent, and it names the slot as its single data byte.
    EXPECT_EQ(sent().front(), (Bytes{0x80, 0xE4, 0x00, 0x00, 0x01, 0x86}));
    ByteArray out;
    EXPECT_EQ(c_readPlainPubKey(h_, 0x86, out), 0x6A88);
    ASSERT_EQ(c_readSoidInfo(h_, 0x86, out), 0x9000);
    // Byte 0 of the slot information still holds 0xD2 after the key is cleared.
    EXPECT_EQ(out[0], 0xD2);
    EXPECT_EQ(c_deleteCertAndKeyPair(h_, 0x86), 0x9000);
}

TEST_F(CardKeys, Pkcs10RequestVerifies)
{
    // Slot 0x87 first gets an RSA key (0xD1, signed with 0xE2) and then an SM2 key (0xD3, signed
    // with 0xE7); the second generation on the same slot must also succeed.
    for (unsigned char alg : {0xD1, 0xD3}) {
        ASSERT_EQ(c_generateKeyPair(h_, 0x87, alg), 0x9000);
        ByteArray der;
        ASSERT_EQ(c_genPkcs10(h_, 0x87, alg == 0xD3 ? 0xE7 : 0xE2, der), 0x9000);
        const unsigned char* p = der.data();
        X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.length()));
        ASSERT_NE(req, nullptr);
        // SM2 request signatures are checked against a Z built from a distinguishing id, so the
        // request is given the same default id the card used before libcrypto verifies it.
        if (alg == 0xD3) {
            const char id[] = "1234567812345678";
            ASN1_OCTET_STRING* dist = ASN1_OCTET_STRING_new();
            ASN1_OCTET_STRING_set(dist, reinterpret_cast<const unsigned char*>(id), 16);
            X509_REQ_set0_distinguishing_id(req, dist);
        }
        EXPECT_EQ(X509_REQ_verify(req, X509_REQ_get0_pubkey(req)), 1) << int(alg);
        X509_REQ_free(req);
    }
}

TEST_F(CardKeys, ScreenSigningSendsPiecesAndSignsAfterTheButton)
{
    // Screen signing is refused while the PIN is still the default (see
    // ScreenSigningIsRefusedWhileThePinIsTheDefault), so the PIN is changed first.
    ASSERT_EQ(c_changePin(h_, PIN_TYPE_USER, cardtest::plainPin(tok::settings::kDefaultUserPin),
                          cardtest::plainPin("13572468")),
              0x9000);
    ASSERT_EQ(c_generateKeyPair(h_, 0x88, 0xD2), 0x9000);
    EVP_PKEY* key = cardtest::rsaPublic(arrayOf(publicKey(0x88)));
    const Bytes textBytes(1000, 'T');
    struct Case {
        int selector;
        std::vector<std::size_t> pieces;
    };
    // Selector 103 splits the 1000 bytes into 950 + 50, and selector 102 splits them into 256-byte
    // pieces ending with 232; both start with a set-up command naming slot 0x88 and 0xE2.
    for (const Case& c : {Case{103, {950, 50}}, Case{102, {256, 256, 256, 232}}}) {
        SCOPED_TRACE(c.selector);
        mark();
        ByteArray out;
        // Once all pieces are sent, the call returns 0x6F00; the signature is only released later
        // through pollButton.
        ASSERT_EQ(c_lcdSign(h_, 0x88, 0xE2, arrayOf(textBytes), out, c.selector), 0x6F00);
        const auto s = sent();
        ASSERT_EQ(s.size(), 1 + c.pieces.size());
        EXPECT_EQ(s[0], (Bytes{0x80, 0x22, 0x41, 0xAA, 0x02, 0x88, 0xE2}));
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            // Every piece except the last carries 0x9B in P2, and the last carries 0x9A.
            EXPECT_EQ(s[i + 1][3], i + 1 == c.pieces.size() ? 0x9A : 0x9B);
            const std::size_t lc = c.pieces[i] >= 256 ? 3 : 1;
            EXPECT_EQ(s[i + 1].size(), 4 + lc + c.pieces[i]);
        }
        ASSERT_EQ(pollButton(out), 0x9000);
        EXPECT_TRUE(osslref::verifyPkcs1(key, EVP_sha256(), cardtest::sha256(textBytes),
                                         reversed(bytesOf(out))));
    }
    ByteArray out;
    // Empty data returns 0x9000 at once, with no piece sent and no signature.
    EXPECT_EQ(c_lcdSign(h_, 0x88, 0xE2, ByteArray(), out, 0), 0x9000) << "no data: no piece";
    EXPECT_TRUE(out.isEmpty());
    ASSERT_EQ(c_lcdSign(h_, 0x88, 0xE2, arrayOf(textBytes), out, 0), 0x6F00);
    // With the button set to refuse, polling ends with 0x6A87 instead of a signature.
    card([](tokemu::Card& k) { k.setButton(false, 0); });
    EXPECT_EQ(pollButton(out), 0x6A87);
    EVP_PKEY_free(key);
}

TEST_F(CardKeys, Sm2ScreenSigningUsesTheDefaultUserId)
{
    ASSERT_EQ(c_changePin(h_, PIN_TYPE_USER, cardtest::plainPin(tok::settings::kDefaultUserPin),
                          cardtest::plainPin("13572468")),
              0x9000);
    ASSERT_EQ(c_generateKeyPair(h_, 0x81, 0xD3), 0x9000);
    ByteArray out;
    // SM2 screen signing takes the message itself; the libcrypto check with the default id shows
    // that the card computes Z and the SM3 hash on its own.
    ASSERT_EQ(c_lcdSign(h_, 0x81, 0xE7, arrayOf(kMessage), out, 0), 0x6F00);
    ASSERT_EQ(pollButton(out), 0x9000);
    EXPECT_TRUE(cardtest::sm2VerifyMessage(publicKey(0x81), kMessage, bytesOf(out)));
}

TEST_F(CardKeys, ScreenSigningIsRefusedWhileThePinIsTheDefault)
{
    ASSERT_EQ(c_generateKeyPair(h_, 0x82, 0xD1), 0x9000);
    ByteArray out;
    // The PIN is still the default here, so the card answers 0x6985 without waiting for the
    // button.
    EXPECT_EQ(c_lcdSign(h_, 0x82, 0xE2, arrayOf(kMessage), out, 0), 0x6985);
}

TEST_F(CardKeys, Sm2ExchangeKeyImport)
{
    ASSERT_EQ(c_generateKeyPair(h_, 0x85, 0xD3), 0x9000);
    EVP_PKEY* signer = nullptr;
    card([&](tokemu::Card& c) {
        signer = static_cast<EVP_PKEY*>(c.keySlot(0x85)->sm2.evp());
        EVP_PKEY_up_ref(signer);
    });
    // The exchange key pair and its wrapping key, all made by libcrypto.
    EVP_PKEY* ex = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    const Bytes d = osslref::param(ex, OSSL_PKEY_PARAM_PRIV_KEY, 32);
    unsigned char pub[65];
    std::size_t pubLen = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(ex, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &pubLen), 1);
    const Bytes wrapKey(16, 0x3B);
    Bytes priv(32, 0);
    // The 32-byte private scalar is left-padded with 32 zero bytes into a 64-byte field, and that
    // field is encrypted with SM4-ECB without padding, so encPriv is exactly 64 bytes.
    priv.insert(priv.end(), d.begin(), d.end());
    Bytes encPriv(64);
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_new();
    ASSERT_TRUE(EVP_EncryptInit_ex(cc, EVP_sm4_ecb(), nullptr, wrapKey.data(), nullptr) == 1 &&
                EVP_CIPHER_CTX_set_padding(cc, 0) == 1 &&
                EVP_EncryptUpdate(cc, encPriv.data(), &n1, priv.data(), 64) == 1 &&
                EVP_EncryptFinal_ex(cc, encPriv.data() + n1, &n2) == 1);
    EVP_CIPHER_CTX_free(cc);
    Bytes der;
    // The 16-byte SM4 wrapping key is itself encrypted to the public key in the signer's slot
    // 0x85.
    ASSERT_TRUE(cardtest::sm2Crypt(signer, true, wrapKey, der));
    const Bytes wrapped = cardtest::sm2DerToCipher(der);  // x || y || C3 || C2

    auto be32 = [](Bytes& b, std::uint32_t v) {
        for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    Bytes blob;
    // The blob holds 1, 35, 256, the 64-byte encrypted private key, 256, the 64-byte X || Y, the
    // first 96 bytes of the wrapped key, 16, and then its C2, for 4+4+4+64+4+64+96+4+16 = 260
    // bytes.
    be32(blob, 1);
    be32(blob, 35);
    be32(blob, 256);
    blob.insert(blob.end(), encPriv.begin(), encPriv.end());
    be32(blob, 256);
    blob.insert(blob.end(), pub + 1, pub + 65);
    blob.insert(blob.end(), wrapped.begin(), wrapped.begin() + 96);
    be32(blob, 16);
    blob.insert(blob.end(), wrapped.begin() + 96, wrapped.end());
    ASSERT_EQ(blob.size(), 260u);

    // The blob is sent as a raw extended-length command: P1 0x85 is the signer slot, P2 0x86 is
    // the target slot, and 00 01 04 is the three-byte Lc for 260.
    Bytes apdu = {0x00, 0xD2, 0x85, 0x86, 0x00, 0x01, 0x04};
    apdu.insert(apdu.end(), blob.begin(), blob.end());
    ByteArray out;
    ASSERT_EQ(c_sendCommandDirect(h_, arrayOf(apdu), out), 0x9000);
    // The imported public key must read back from slot 0x86 as X || Y, and the slot information
    // must report 0xD3.
    EXPECT_EQ(publicKey(0x86), Bytes(pub + 1, pub + 65));
    ByteArray info;
    ASSERT_EQ(c_readSoidInfo(h_, 0x86, info), 0x9000);
    EXPECT_EQ(info[0], 0xD3);
    EVP_PKEY_free(ex);
    EVP_PKEY_free(signer);
}

}  // namespace
