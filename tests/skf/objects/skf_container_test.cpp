// SPDX-License-Identifier: Apache-2.0
// The SKF container object against the emulated token: key generation and
// public-key blobs checked byte for byte against the card's keys, signing
// checked with OpenSSL, signing confirmed on the token's button, and
// certificates made by OpenSSL imported and moved into real containers.
#include <openssl/evp.h>

#include <cstring>
#include <map>

#include "skf/objects/SkfAttributeWrap.h"
#include "skf_fixture.h"
#include "tests/support/ossl_cert.h"

using namespace skftest;

namespace {

class SkfContainerTest : public SkfObjTest {
protected:
    // Every card in this fixture runs with tradeNeedsChangedPin turned off.
    tokemu::CardOptions cardOptions() const override
    {
        tokemu::CardOptions o;
        o.tradeNeedsChangedPin = false;
        return o;
    }

    /// Generates an RSA key in a new temporary container; its handle.
    void* rsaContainer(const std::string& name, unsigned bits, RSAPUBLICKEYBLOB* blob)
    {
        // The key is generated with the user PIN, so it becomes the container's m_hSigKey, and the
        // blob is the one genRSAKeyPair fills.
        void* h = create(name);
        UKeyPin pin = userPin();
        EXPECT_EQ(ctn(h)->genRSAKeyPair(bits, blob, pin), SAR_OK);
        return h;
    }
    void* sm2Container(const std::string& name, ECCPUBLICKEYBLOB* blob)
    {
        void* h = create(name);
        UKeyPin pin = userPin();
        EXPECT_EQ(ctn(h)->genECCKeyPair(SGD_SM2_1, blob, pin), SAR_OK);
        return h;
    }

    /// Attribute values of a key object.
    Bytes attribute(const Handle& key, int type)
    {
        // The map names the one attribute to read, and the call fills its buffer in place. A
        // non-zero result code fails the test.
        std::map<int, ByteArrayBuffer> attrs{{type, ByteArrayBuffer()}};
        UKeyPin pin = userPin();
        EXPECT_EQ(Wrap_T_ReadObjAttribute(dev_.getInnerDevHandle(), key, attrs, pin).code(), 0);
        return bytes(attrs[type].toByteArray());
    }

    /// A label attribute without the zero bytes that fill its slot.
    Bytes label(const Handle& key)
    {
        // Label slots are zero-filled. Zeros are dropped while the last two bytes are both zero,
        // so "Alice_SM2_S" followed by three zeros comes back with exactly one.
        Bytes v = attribute(key, 3);
        while (v.size() > 1 && v[v.size() - 1] == 0 && v[v.size() - 2] == 0) v.pop_back();
        return v;
    }

    /// Imports a certificate as the manager does (real container first).
    ULONG importCert(void* h, bool sign, const Bytes& cert)
    {
        ByteArray realName;
        const bool sm2 = ctn(h)->getCtnType() == CContainerObj::CTN_TYPE_SM2;
        // The real container is made first, as SM2 or RSA after the open container's type and from
        // its current name. An error there is returned before any certificate is written.
        ULONG rc = app()->createRealContainer(sm2, ctn(h)->getContainerName(), realName);
        if (rc != SAR_OK) return rc;
        UKeyPin pin = userPin();
        return ctn(h)->importCertificate(sign, const_cast<unsigned char*>(cert.data()),
                                         static_cast<unsigned>(cert.size()), pin);
    }

    osslref::PKey rsaPublic(const Bytes& modulus)
    {
        // The exponent bytes 01 00 01 are 65537, the exponent the generated blobs carry.
        return osslref::rsaFromParts(modulus, {1, 0, 1});
    }
};

// A trade document, passed as the data for the confirmed signatures.
const std::string kTrade =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SignData><TradeType>pay</TradeType>"
    "<Timestamp>20261214</Timestamp><Fields><Field name=\"amount\">10.00</Field></Fields>"
    "</SignData>";

}  // namespace

TEST_F(SkfContainerTest, RsaKeyBlobsMatchTheCardKey)
{
    for (unsigned bits : {1024u, 2048u}) {
        RSAPUBLICKEYBLOB blob;
        // Filling the blob with 0xEE first shows that the padding zeros are written and not left
        // over.
        std::memset(&blob, 0xEE, sizeof blob);
        void* h = rsaContainer("rsa" + std::to_string(bits), bits, &blob);
        CContainerObj* c = ctn(h);
        const unsigned n = bits / 8;
        const Bytes modulus = rsaModulus(c->m_hSigKey.getId());
        ASSERT_EQ(modulus.size(), n);
        EXPECT_EQ(ULONG(blob.AlgID), SGD_RSA);
        EXPECT_EQ(ULONG(blob.BitLen), bits);
        // genRSAKeyPair right-aligns the modulus in its 256-byte field. For 1024 bits n is 128, so
        // the first 128 bytes are zero.
        EXPECT_EQ(bytes(blob.Modulus, 256 - n), Bytes(256 - n, 0));  // right-aligned
        EXPECT_EQ(bytes(blob.Modulus + 256 - n, n), modulus);
        EXPECT_EQ(bytes(blob.PublicExponent, 4), (Bytes{0, 1, 0, 1}));
        EXPECT_EQ(c->getCtnType(), CContainerObj::CTN_TYPE_RSA);
        EXPECT_TRUE(c->isKeyFresh());

        // The exported blob is 4+4+256+4 = 268 bytes (algorithm, bit length, modulus, exponent). A
        // null buffer asks for that size, and 267 is too small.
        unsigned char exported[268];
        unsigned len = 0;
        ASSERT_EQ(c->exportPublicKey(true, nullptr, &len), SAR_OK);
        EXPECT_EQ(len, 268u);
        len = 267;
        EXPECT_EQ(c->exportPublicKey(true, exported, &len), SAR_BUFFER_TOO_SMALL);
        len = sizeof exported;
        ASSERT_EQ(c->exportPublicKey(true, exported, &len), SAR_OK);
        // The exported copy places the modulus differently from the generated blob: it starts at
        // byte 0 and the rest of the field is zero.
        RSAPUBLICKEYBLOB out;
        std::memcpy(&out, exported, sizeof out);
        EXPECT_EQ(bytes(out.Modulus, n), modulus);  // left-aligned
        EXPECT_EQ(bytes(out.Modulus + n, 256 - n), Bytes(256 - n, 0));
        EXPECT_EQ(ULONG(out.BitLen), bits);
        // The RSA container refuses SM2 work.
        ECCPUBLICKEYBLOB ecc;
        UKeyPin pin = userPin();
        EXPECT_EQ(c->genECCKeyPair(SGD_SM2_1, &ecc, pin), SAR_FAIL);
    }
}

TEST_F(SkfContainerTest, Sm2KeyBlobMatchesTheCardKey)
{
    ECCPUBLICKEYBLOB blob;
    std::memset(&blob, 0xEE, sizeof blob);
    void* h = sm2Container("sm2", &blob);
    CContainerObj* c = ctn(h);
    const Bytes xy = sm2XY(c->m_hSigKey.getId());
    EXPECT_EQ(ULONG(blob.BitLen), 256u);
    // The SM2 blob holds each 32-byte coordinate in the second half of its 64-byte field, and the
    // first half is zero.
    EXPECT_EQ(bytes(blob.XCoordinate, 32), Bytes(32, 0));
    EXPECT_EQ(bytes(blob.XCoordinate + 32, 32), Bytes(xy.begin(), xy.begin() + 32));
    EXPECT_EQ(bytes(blob.YCoordinate + 32, 32), Bytes(xy.begin() + 32, xy.end()));

    // 4+64+64 = 132 bytes make the exported blob, which matches the blob from generation byte for
    // byte. There is no exchange key, so exporting one fails.
    unsigned char exported[132];
    unsigned len = 131;
    EXPECT_EQ(c->exportPublicKey(true, exported, &len), SAR_BUFFER_TOO_SMALL);
    len = 132;
    ASSERT_EQ(c->exportPublicKey(true, exported, &len), SAR_OK);
    EXPECT_EQ(std::memcmp(exported, &blob, 132), 0);
    EXPECT_EQ(c->exportPublicKey(false, exported, &len), SAR_KEYNOTFOUNTERR);
    RSAPUBLICKEYBLOB rsa;
    UKeyPin pin = userPin();
    EXPECT_EQ(c->genRSAKeyPair(1024, &rsa, pin), SAR_FAIL);

    // A container without any key has nothing to export.
    void* empty = create("empty");
    EXPECT_EQ(ctn(empty)->exportPublicKey(true, nullptr, &len), SAR_KEYNOTFOUNTERR);
}

TEST_F(SkfContainerTest, KeyGenerationRefusedOnTheTokenFreesTheObject)
{
    void* h = create("refused");
    // The card answers key generation with status 0x6A87. The test expects no key object left
    // behind, and neither a signing key nor the fresh flag on the container.
    bus().withCard(0, [](tokemu::Card& card) { card.options().keyGenStatus = 0x6A87; });
    RSAPUBLICKEYBLOB blob;
    UKeyPin pin = userPin();
    EXPECT_EQ(ctn(h)->genRSAKeyPair(1024, &blob, pin), SAR_GENRSAKEYERR);
    EXPECT_TRUE(keyObjects().empty());
    EXPECT_FALSE(ctn(h)->m_hSigKey.isValid());
    EXPECT_FALSE(ctn(h)->isKeyFresh());
}

TEST_F(SkfContainerTest, FailedKeyGenerationPutsTheRecordBack)
{
    // The public key cannot be read once the key is made and the record written.
    for (bool sm2 : {false, true}) {
        const std::string name = sm2 ? "unreadSm2" : "unreadRsa";
        void* h = create(name);
        // The read failure is set after the container exists and before generation. Both key types
        // then report SAR_GENRSAKEYERR.
        bus().withCard(0, [](tokemu::Card& card) { card.options().publicKeyReadStatus = 0x6A80; });
        UKeyPin pin = userPin();
        RSAPUBLICKEYBLOB rsa;
        ECCPUBLICKEYBLOB ecc;
        EXPECT_EQ(sm2 ? ctn(h)->genECCKeyPair(SGD_SM2_1, &ecc, pin)
                      : ctn(h)->genRSAKeyPair(1024, &rsa, pin),
                  SAR_GENRSAKEYERR);
        // The read status is restored before the record is read and before the next pass. The
        // record is back to type 0 with no signing object, and the key object is gone.
        bus().withCard(0, [](tokemu::Card& card) { card.options().publicKeyReadStatus = 0x9000; });
        ContainerInfo info;
        ASSERT_EQ(T_ConnectContainer(dev_.getInnerDevHandle(), ByteArray(name.c_str()), info).code(), 0);
        EXPECT_EQ(info._soType, 0) << name;
        EXPECT_FALSE(info._hSignObj.isValid()) << name;
        EXPECT_FALSE(ctn(h)->m_hSigKey.isValid()) << name;
        EXPECT_TRUE(keyObjects().empty()) << name;
    }
}

TEST_F(SkfContainerTest, RsaSignaturesVerifyWithOpenSsl)
{
    RSAPUBLICKEYBLOB blob;
    void* h = rsaContainer("signer", 2048, &blob);
    CContainerObj* c = ctn(h);
    // For 2048 bits n is 256, so the right-aligned modulus fills the whole field.
    osslref::PKey pub = rsaPublic(bytes(blob.Modulus, 256));
    const Bytes msg = bytes(std::string("transfer 100"));
    const size_t requestsBefore = responder_->requestCount();

    unsigned char sig[256];
    unsigned len = 0;
    UKeyPin pin = userPin();
    // A null data pointer asks only for the signature length, 256 bytes for 2048 bits. A 255-byte
    // buffer is refused, and the key still counts as fresh after that.
    ASSERT_EQ(c->RSASignData(false, false, true, 50, nullptr, 0, nullptr, &len, pin), SAR_OK);
    EXPECT_EQ(len, 256u);
    len = 255;
    EXPECT_EQ(c->RSASignData(false, true, true, 50, const_cast<unsigned char*>(msg.data()),
                             msg.size(), sig, &len, pin), SAR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(c->isKeyFresh());

    // Hash types 48 to 52 select MD5 to SHA-512. Each is signed once from the caller's digest
    // (second flag false) and once from the message hashed on the host (true), and both signatures
    // must verify against the same digest.
    const struct {
        unsigned type;
        const EVP_MD* md;
        const char* name;
    } hashes[] = {{48, EVP_md5(), "MD5"},       {49, EVP_sha1(), "SHA1"},
                  {50, EVP_sha256(), "SHA256"}, {51, EVP_sha384(), "SHA384"},
                  {52, EVP_sha512(), "SHA512"}};
    for (const auto& h2 : hashes) {
        const Bytes digest = tokemu::digest(h2.name, msg);
        // The caller's digest, and the message hashed on the host.
        len = sizeof sig;
        ASSERT_EQ(c->RSASignData(false, false, true, h2.type, const_cast<unsigned char*>(digest.data()),
                                 digest.size(), sig, &len, pin), SAR_OK) << h2.name;
        EXPECT_EQ(len, 256u);
        EXPECT_TRUE(osslref::rsaVerifyDigest(pub.get(), h2.md, digest, bytes(sig, len))) << h2.name;
        len = sizeof sig;
        ASSERT_EQ(c->RSASignData(false, true, true, h2.type, const_cast<unsigned char*>(msg.data()),
                                 msg.size(), sig, &len, pin), SAR_OK) << h2.name;
        EXPECT_TRUE(osslref::rsaVerifyDigest(pub.get(), h2.md, digest, bytes(sig, len))) << h2.name;
    }
    // After the successful signatures the key no longer counts as fresh.
    EXPECT_FALSE(c->isKeyFresh());
    EXPECT_EQ(responder_->requestCount(), requestsBefore);  // the PIN was given
    // Type 53 is outside the table and is refused, and an RSA container fails SM2 signing.
    EXPECT_EQ(c->RSASignData(false, false, true, 53, sig, 32, sig, &len, pin), SAR_INVALIDPARAMERR);

    ECCSIGNATUREBLOB ecc;
    EXPECT_EQ(c->ECCSignData(false, true, sig, 32, &ecc, pin), SAR_FAIL);
}

TEST_F(SkfContainerTest, RsaTradeSigningWaitsForTheButton)
{
    RSAPUBLICKEYBLOB blob;
    void* h = rsaContainer("trade", 1024, &blob);
    CContainerObj* c = ctn(h);
    // The key is 1024 bits, so its right-aligned modulus is the last 128 of the 256 bytes.
    osslref::PKey pub = rsaPublic(bytes(blob.Modulus + 128, 128));
    const Bytes doc = bytes(kTrade);
    unsigned char sig[128];
    unsigned len = sizeof sig;
    UKeyPin pin = userPin();

    // The first flag makes this a trade signature confirmed on the button. With the button pressed
    // the SHA-1 signature verifies, and the card records charset 32.
    button(true, 1);
    ASSERT_EQ(c->RSASignData(true, true, true, 49, const_cast<unsigned char*>(doc.data()),
                             doc.size(), sig, &len, pin), SAR_OK);
    EXPECT_TRUE(osslref::rsaVerifyDigest(pub.get(), EVP_sha1(), tokemu::digest("SHA1", doc),
                                         bytes(sig, len)));
    std::uint8_t charset = 0;
    bus().withCard(0, [&](tokemu::Card& card) { charset = card.charset(); });
    EXPECT_EQ(charset, 32);

    // The third flag is false on this call and the card records charset 17 instead. The refused
    // button ends the call as SAR_KEY_CANCELLED.
    button(false);
    len = sizeof sig;
    EXPECT_EQ(c->RSASignData(true, true, false, 50, const_cast<unsigned char*>(doc.data()),
                             doc.size(), sig, &len, pin), SAR_KEY_CANCELLED);
    bus().withCard(0, [&](tokemu::Card& card) { charset = card.charset(); });
    EXPECT_EQ(charset, 17);

    // A short buffer is refused before the user is asked anything.
    const size_t requestsBefore = responder_->requestCount();
    len = 127;
    EXPECT_EQ(c->RSASignData(true, true, true, 49, const_cast<unsigned char*>(doc.data()),
                             doc.size(), sig, &len, pin), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(responder_->requestCount(), requestsBefore);
    len = sizeof sig;
    // MD5 (type 48) is refused for a trade signature, although plain signing accepted it.
    EXPECT_EQ(c->RSASignData(true, true, true, 48, const_cast<unsigned char*>(doc.data()),
                             doc.size(), sig, &len, pin), SAR_INVALIDPARAMERR);
}

TEST_F(SkfContainerTest, Sm2SignaturesPlainAndConfirmed)
{
    ECCPUBLICKEYBLOB blob;
    void* h = sm2Container("sm2signer", &blob);
    CContainerObj* c = ctn(h);
    const Bytes xy = sm2XY(c->m_hSigKey.getId());
    const Bytes msg = bytes(std::string("message"));
    // e is SM3 over Z, made from the default ID and the card's X||Y, followed by the message. The
    // plain call signs this digest as it is given.
    Bytes zm = tokemu::sm2Z(bytes(std::string("1234567812345678")), xy);
    zm.insert(zm.end(), msg.begin(), msg.end());
    Bytes e = tokemu::digest("SM3", zm);

    ECCSIGNATUREBLOB sig;
    UKeyPin pin = userPin();
    ASSERT_EQ(c->ECCSignData(false, true, e.data(), 32, &sig, pin), SAR_OK);
    // r lies right-aligned in its 64-byte field. The device's verify takes the message itself and
    // still accepts, so it arrives at the same Z-based digest.
    EXPECT_EQ(bytes(sig.r, 32), Bytes(32, 0));
    EXPECT_EQ(dev_.ECCVerify(&blob, const_cast<unsigned char*>(msg.data()), msg.size(), &sig), SAR_OK);
    // A plain signature records no pause. The confirmed one records a single pause of 2, and a
    // cancelled one adds none.
    EXPECT_TRUE(pauses().empty());

    const Bytes doc = bytes(kTrade);
    button(true, 2);
    ASSERT_EQ(c->ECCSignData(true, true, const_cast<unsigned char*>(doc.data()), doc.size(), &sig,
                             pin), SAR_OK);
    EXPECT_EQ(dev_.ECCVerify(&blob, const_cast<unsigned char*>(doc.data()), doc.size(), &sig), SAR_OK);
    EXPECT_EQ(pauses(), std::vector<unsigned>{2});
    button(false);
    EXPECT_EQ(c->ECCSignData(true, true, const_cast<unsigned char*>(doc.data()), doc.size(), &sig,
                             pin), SAR_KEY_CANCELLED);
    EXPECT_EQ(pauses(), std::vector<unsigned>{2});

    unsigned len = 256;
    unsigned char rsa[256];
    // An SM2 container refuses RSA signing, and a container without a key reports the key as not
    // found.
    EXPECT_EQ(c->RSASignData(false, false, true, 50, e.data(), 32, rsa, &len, pin), SAR_FAIL);
    void* empty = create("nokey");
    EXPECT_EQ(ctn(empty)->ECCSignData(false, true, e.data(), 32, &sig, pin), SAR_KEYNOTFOUNTERR);
}

TEST_F(SkfContainerTest, Sm2CertificateMovesTheKeyToTheRealContainer)
{
    ECCPUBLICKEYBLOB blob;
    void* h = sm2Container("tmpA", &blob);
    const Handle key = ctn(h)->m_hSigKey;
    tokemu::Sm2Key pub = tokemu::Sm2Key::fromPublic(sm2XY(key.getId()));
    // OpenSSL makes a certificate for the card key's public part, with the common name Alice.
    const Bytes cert = osslref::makeCertificate(static_cast<EVP_PKEY*>(pub.evp()), "Alice");
    ASSERT_FALSE(cert.empty());

    ASSERT_EQ(importCert(h, true, cert), SAR_OK);
    // After the import the key's label is the common name plus _SM2_S, and attribute 0x102 holds
    // the SHA-1 of the certificate. The temporary record tmpA is gone, and the serial-named record
    // holds the key as its SM2 signing object.
    EXPECT_EQ(label(key), bytes(std::string("Alice_SM2_S") + '\0'));
    EXPECT_EQ(attribute(key, 0x102), tokemu::digest("SHA1", cert));
    const std::string real = serial() + "_SM2";
    EXPECT_FALSE(hasRecord("tmpA"));
    ContainerInfo info;
    ASSERT_EQ(T_ConnectContainer(dev_.getInnerDevHandle(), ByteArray(real.c_str()), info).code(), 0);
    EXPECT_EQ(info._hSignObj, key);
    EXPECT_EQ(info._soType, 2);
    unsigned len = 132;
    unsigned char out[132];
    // The temporary handle has lost its key, so exporting through it fails.
    EXPECT_EQ(ctn(h)->exportPublicKey(true, out, &len), SAR_KEYNOTFOUNTERR);

    // The real container opened before the move still shows its old keys.
    void* hReal = openCtn(real);
    // Closing and reopening the real container shows the moved certificate. A short buffer is
    // refused, and len keeps the caller's value rather than the size needed.
    EXPECT_EQ(app()->closeContainer(hReal), SAR_OK);
    hReal = openCtn(real);
    std::vector<unsigned char> back(4096);
    len = static_cast<unsigned>(back.size());
    UKeyPin pin = userPin();
    ASSERT_EQ(ctn(hReal)->exportCertificate(true, back.data(), &len, pin), SAR_OK);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + len), cert);
    len = static_cast<unsigned>(cert.size()) - 1;
    EXPECT_EQ(ctn(hReal)->exportCertificate(true, back.data(), &len, pin), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, cert.size() - 1);

    // A second signing certificate for a new key replaces and frees the old key.
    void* h2 = sm2Container("tmpB", &blob);
    const Handle key2 = ctn(h2)->m_hSigKey;
    ASSERT_NE(key2, key);
    tokemu::Sm2Key pub2 = tokemu::Sm2Key::fromPublic(sm2XY(key2.getId()));
    ASSERT_EQ(importCert(h2, true, osslref::makeCertificate(static_cast<EVP_PKEY*>(pub2.evp()), "Bob")),
              SAR_OK);
    // After the replacement the first key is freed and only the second is in use.
    EXPECT_FALSE(keyInUse(key));
    EXPECT_TRUE(keyInUse(key2));
    ASSERT_EQ(T_ConnectContainer(dev_.getInnerDevHandle(), ByteArray(real.c_str()), info).code(), 0);
    EXPECT_EQ(info._hSignObj, key2);
}

TEST_F(SkfContainerTest, RsaCertificateWithoutCommonNameAndTheRealContainerItself)
{
    RSAPUBLICKEYBLOB blob;
    void* h = rsaContainer("tmpR", 1024, &blob);
    const Handle key = ctn(h)->m_hSigKey;
    osslref::PKey pub = rsaPublic(bytes(blob.Modulus + 128, 128));
    // With an empty common name the label is the hex of the certificate's SHA-1 followed by _RSA.
    const Bytes cert = osslref::makeCertificate(pub.get(), "");
    ASSERT_EQ(importCert(h, true, cert), SAR_OK);
    const Bytes id = tokemu::digest("SHA1", cert);
    EXPECT_EQ(label(key), bytes(tokemu::toHex(id) + "_RSA" + '\0'));
    EXPECT_FALSE(hasRecord("tmpR"));

    // The real container opened by name keeps its key through an import.
    void* hReal = openCtn(serial() + "_RSA");
    EXPECT_EQ(app()->closeContainer(hReal), SAR_OK);
    hReal = openCtn(serial() + "_RSA");
    ASSERT_EQ(ctn(hReal)->getCtnType(), CContainerObj::CTN_TYPE_RSA);
    ASSERT_EQ(ctn(hReal)->m_hSigKey, key);
    // Importing into the real container itself keeps its record and its signing key, and the key
    // stays in use.
    ASSERT_EQ(importCert(hReal, true, cert), SAR_OK);
    EXPECT_TRUE(hasRecord(serial() + "_RSA"));
    EXPECT_EQ(ctn(hReal)->m_hSigKey, key);
    EXPECT_TRUE(keyInUse(key));

    // An exchange certificate for an RSA key generated as a signing key.
    UKeyPin pin = userPin();
    EXPECT_EQ(ctn(hReal)->importCertificate(false, const_cast<unsigned char*>(cert.data()),
                                            cert.size(), pin), SAR_FAIL);
}

TEST_F(SkfContainerTest, OverlongLabelFailsBeforeTheCertificateIsWritten)
{
    ECCPUBLICKEYBLOB blob;
    void* h = sm2Container("tmpL", &blob);
    const Handle key = ctn(h)->m_hSigKey;
    tokemu::Sm2Key pub = tokemu::Sm2Key::fromPublic(sm2XY(key.getId()));
    const Bytes cert =
        osslref::makeCertificate(static_cast<EVP_PKEY*>(pub.evp()), std::string(122, 'n'));
    // 122 characters plus _SM2_S and the zero make 129 bytes, one past the 128-byte label. The
    // import fails, no certificate is stored, and tmpL keeps its record.
    ASSERT_EQ(importCert(h, true, cert), SAR_FAIL);
    unsigned len = 0;
    UKeyPin pin = userPin();
    const ULONG rc = ctn(h)->exportCertificate(true, nullptr, &len, pin);
    EXPECT_TRUE(rc != SAR_OK || len == 0);
    EXPECT_TRUE(hasRecord("tmpL"));
    // One character less fits exactly: 121 + "_SM2_S" + NUL = 128.
    const Bytes fits =
        osslref::makeCertificate(static_cast<EVP_PKEY*>(pub.evp()), std::string(121, 'n'));
    EXPECT_EQ(importCert(h, true, fits), SAR_OK);
}
