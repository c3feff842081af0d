// SPDX-License-Identifier: Apache-2.0
// PKCS#7, PKCS#10 and PKCS#12 structures made by the openssl command line,
// with libcrypto and the openssl CLI as the judges of what we read and make.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "asn1_test_support.h"
#include "openssl_ref.h"
#include "utility/x509/Pkcs10.h"
#include "utility/x509/Pkcs12.h"
#include "utility/x509/Pkcs7.h"
#include "utility/x509/X509Certificate.h"

using asn1test::dataPath;
using asn1test::hex;
using asn1test::readFixture;
using asn1test::run;
using asn1test::str;
using asn1test::toHex;
using asn1test::writeScratch;

namespace {

// dump's result is ignored: on failure the caller gets a default item and its own assertions catch
// it.
CAsn1ItemBase firstItem(const ByteArray& der)
{
    CAsn1ItemBase item;
    CAsn1ItemBase::dump(der, item);
    return item;
}

// Tags used here: 2 INTEGER, 4 OCTET STRING, 16 SEQUENCE.
CAsn1ItemBase wrap(unsigned int tag, const ByteArray& content)
{
    CAsn1ItemBase item(tag);
    item.setValue(content);
    return item;
}

// The SignedData SEQUENCE inside a ContentInfo fixture.
CAsn1ItemContainer signedDataItems(const ByteArray& der)
{
    PKCS7::ContentInfo info;
    CAsn1ItemContainer items;
    // getContent() holds the encoded SignedData, whose value is split into its fields; if the
    // ContentInfo fails to parse, the container stays empty.
    if (info.parse(firstItem(der))) items.parse(firstItem(info.getContent()).getValue());
    return items;
}

}  // namespace

TEST(Pkcs7ContentInfo, MakeAndParse)
{
    PKCS7::ContentInfo data(PKCS7::DATA);
    data.setContent(hex("0403616263"));
    const ByteArray der = data.make();
    // The content follows the OID inside an explicit [0] (A0 05) around the five given bytes.
    EXPECT_EQ(toHex(der), "301206092A864886F70D010701A0050403616263");
    PKCS7::Data back;
    ASSERT_TRUE(back.parse(firstItem(der)));
    EXPECT_EQ(back.getContentType(), PKCS7::DATA);
    EXPECT_EQ(toHex(back.getContent()), "0403616263");

    PKCS7::ContentInfo empty(PKCS7::SIGNED);
    // With no content the ContentInfo is just the OID without a [0] part, and Data refuses it.
    EXPECT_EQ(toHex(empty.make()), "300B06092A864886F70D010702");
    EXPECT_FALSE(back.parse(firstItem(empty.make())));  // no content
    // A ContentInfo with no type makes nothing.
    EXPECT_TRUE(PKCS7::ContentInfo().make().isEmpty());
    EXPECT_FALSE(data.setContentType(0));
    // Only known PKCS#7 type OIDs are taken: one with another last octet and a shorter one are
    // refused, while the one ending in 06 maps to ENCRYPTED.
    EXPECT_FALSE(data.setContentTypeOID(hex("2A864886F70D010707")));
    EXPECT_FALSE(data.setContentTypeOID(hex("2A864886F70D0107")));
    EXPECT_TRUE(data.setContentTypeOID(hex("2A864886F70D010706")));
    EXPECT_EQ(data.getContentType(), PKCS7::ENCRYPTED);

    PKCS7::Data notData;
    PKCS7::ContentInfo signedInfo(PKCS7::SIGNED);
    signedInfo.setContent(hex("0400"));
    // Data parses only a DATA ContentInfo, even when the content is a valid OCTET STRING.
    EXPECT_FALSE(notData.parse(firstItem(signedInfo.make())));
}

TEST(Pkcs7SignedData, DegenerateCertificatesOnly)
{
    PKCS7::SignedData sd;
    ASSERT_TRUE(sd.parse(firstItem(readFixture("p7_degenerate.der"))));
    EXPECT_EQ(sd.getVersion(), 1);
    EXPECT_EQ(sd.getSignerInfoCount(), 0u);
    EXPECT_EQ(sd.getDigestAlgorithmIdentifierCount(), 0u);
    ASSERT_EQ(sd.getCertificatesCount(), 2u);
    const ByteArray rsa = readFixture("rsa_v3.der"), sm2 = readFixture("sm2_v3.der");
    const ByteArray c0 = sd.getCertificates(0), c1 = sd.getCertificates(1);
    // The two certificates may come in either order.
    EXPECT_TRUE((c0 == rsa && c1 == sm2) || (c0 == sm2 && c1 == rsa));
    EXPECT_TRUE(sd.getCertificates(2).isEmpty());
    // Out of range, getSignerInfo gives a default object with version 0 instead of failing.
    EXPECT_EQ(sd.getSignerInfo(0).getVersion(), 0);  // a default one
    // make() gives nothing for this SignedData.
    EXPECT_TRUE(sd.make().isEmpty());
    EXPECT_EQ(sd.getCRLCount(), 0u);
    CX509Certificate cert;
    EXPECT_TRUE(cert.loadFromData(c0));
}

TEST(Pkcs7SignedData, ItemCountLimits)
{
    const CAsn1ItemContainer items = signedDataItems(readFixture("p7_degenerate.der"));
    // The five fields are version, digest algorithms, content info, the [0] certificates and the
    // signer infos.
    ASSERT_EQ(items.itemCount(), 5u);
    PKCS7::ContentInfo info(PKCS7::SIGNED);
    // Three fields and seven (item 4 repeated to fill) are both refused; only five parse.
    for (unsigned int count : {3u, 7u}) {
        ByteArray body;
        for (unsigned int i = 0; i < count; ++i) body.append(items.item(i < 5 ? i : 4).getEncodingData());
        info.setContent(wrap(16, body).getEncodingData());
        PKCS7::SignedData sd;
        EXPECT_FALSE(sd.parse(firstItem(info.make()))) << count;
    }
    ByteArray body;
    for (unsigned int i = 0; i < 5; ++i) body.append(items.item(i).getEncodingData());
    info.setContent(wrap(16, body).getEncodingData());
    PKCS7::SignedData sd;
    EXPECT_TRUE(sd.parse(firstItem(info.make())));
    // A certificates field that does not split is refused.
    body = items.item(0).getEncodingData() + items.item(1).getEncodingData() +
           items.item(2).getEncodingData() + hex("A0030201") + items.item(4).getEncodingData();
    info.setContent(wrap(16, body).getEncodingData());
    EXPECT_FALSE(sd.parse(firstItem(info.make())));
}

// A signed message without authenticated attributes: the signature we
// extract verifies under libcrypto with the signer certificate's key.
TEST(Pkcs7SignerInfo, RsaSignatureVerifies)
{
    PKCS7::SignedData sd;
    ASSERT_TRUE(sd.parse(firstItem(readFixture("p7_signed_noattr.der"))));
    ASSERT_EQ(sd.getSignerInfoCount(), 1u);
    ASSERT_EQ(sd.getDigestAlgorithmIdentifierCount(), 1u);
    EXPECT_EQ(str(sd.getDigestAlgorithmIdentifier(0).getAlgorithmOIDString()), "2.16.840.1.101.3.4.2.1");
    const PKCS7::SignerInfo si = sd.getSignerInfo(0);
    EXPECT_EQ(si.getVersion(), 1);
    EXPECT_EQ(str(si.getIssuerAndSerialNumber().issuer.getCommonName()), "Alice Test");
    EXPECT_EQ(toHex(si.getIssuerAndSerialNumber().serialNumber), "00C0FFEE12345678");
    EXPECT_EQ(str(si.getDigestEncryptionAlgorithm().getAlgorithmOIDString()), "1.2.840.113549.1.1.1");
    const ByteArray signature = si.getEncyptDigestData();
    // A 256-byte signature means a 2048-bit modulus.
    ASSERT_EQ(signature.length(), 256u);

    CX509Certificate cert;
    ASSERT_TRUE(cert.loadFromData(sd.getCertificates(0)));
    EXPECT_TRUE(opensslref::rsaSha256Verifies(cert.publicKeyInfo().make(), signature, "hello token"));
    ByteArray damaged(signature);
    // Flipping one bit must fail, so the check above cannot pass for every input.
    damaged.setAt(10, damaged.at(10) ^ 1);
    EXPECT_FALSE(opensslref::rsaSha256Verifies(cert.publicKeyInfo().make(), damaged, "hello token"));

    // Re-made from its parts, the SignerInfo is the one in the message.
    const CAsn1ItemContainer items = signedDataItems(readFixture("p7_signed_noattr.der"));
    CAsn1ItemContainer signers;
    // The signer infos are the last SignedData field; the re-made SignerInfo must match its first
    // element byte for byte.
    ASSERT_TRUE(signers.parse(items.item(items.itemCount() - 1).getValue()));
    EXPECT_EQ(toHex(si.make()), toHex(signers.item(0).getEncodingData()));
}

TEST(Pkcs7SignerInfo, AuthenticatedAttributesAreRefused)
{
    PKCS7::SignedData sd;
    ASSERT_TRUE(sd.parse(firstItem(readFixture("p7_signed_attr.der"))));
    ASSERT_EQ(sd.getSignerInfoCount(), 1u);
    // With authenticated attributes the message still parses, but the signer's digest algorithm
    // stays empty.
    EXPECT_TRUE(sd.getSignerInfo(0).getDigestAlgorithmIdentifier().getAlgorithmOID().isEmpty());
}

namespace {

// SignerInfo with an SM3 digest around the given SM2 signature DER.
CAsn1ItemBase sm2SignerInfo(const ByteArray& signatureDer)
{
    CX509Certificate cert;
    cert.loadFromData(readFixture("sm2_v3.der"));
    // IssuerAndSerialNumber: a SEQUENCE of the issuer name and the full serial INTEGER.
    const ByteArray id = wrap(16, cert.issuer().make() + cert.getSerialNumber().getEncodingData())
                             .getEncodingData();
    // Fields in order: version INTEGER 1, issuer and serial, digest algorithm, the OID
    // setAlgorithm(SM2) gives elsewhere, and the signature DER in an OCTET STRING; neither
    // algorithm has parameters.
    const ByteArray body = hex("020101") + id + hex("300A06082A811CCF55018311") +
                           hex("300A06082A811CCF5501822D") + wrap(4, signatureDer).getEncodingData();
    return wrap(16, body);
}

}  // namespace

// SM2 signatures become r || s with both halves exactly 32 bytes.
TEST(Pkcs7SignerInfo, Sm2SignatureIsPaddedRAndS)
{
    const ByteArray der = readFixture("sm2_signature.der");
    const ByteArray expected = opensslref::ecdsaSigToRs(der);
    ASSERT_EQ(expected.length(), 64u);
    PKCS7::SignerInfo si;
    ASSERT_TRUE(si.parse(sm2SignerInfo(der)));
    EXPECT_EQ(toHex(si.getEncyptDigestData()), toHex(expected));
    EXPECT_EQ(str(si.getIssuerAndSerialNumber().issuer.getCommonName()), "SM2 Holder");

    // r31 is 31 bytes, s32 is 32 bytes with the top bit set, and r33 is a 32-byte value behind a
    // 00 sign octet.
    const std::string r31(62, '1'), s32 = "8F" + std::string(62, '2'), r33 = "008F" + std::string(62, '3');
    struct {
        std::string r, s;
        std::string expect;  // empty: refused
    } cases[] = {
        {r31, s32, "00" + r31 + s32},
        {r33, "05", r33.substr(2) + std::string(62, '0') + "05"},
        {"00", "01", std::string(64, '0') + std::string(62, '0') + "01"},
        {"0000" + std::string(64, '4'), "01", std::string(64, '4') + std::string(62, '0') + "01"},
        {"01" + std::string(64, '5'), "01", ""},  // 33 significant bytes
    };
    // Worked rows: r31 gains one leading 00; r33 loses its sign octet; 00 becomes 32 zero bytes;
    // two leading zero octets are dropped; 05 and 01 are padded to 32 bytes; 33 significant bytes
    // do not fit, so parse fails.
    for (const auto& c : cases) {
        const ByteArray rs = wrap(16, wrap(2, hex(c.r.c_str())).getEncodingData() +
                                          wrap(2, hex(c.s.c_str())).getEncodingData())
                                 .getEncodingData();
        PKCS7::SignerInfo one;
        EXPECT_EQ(one.parse(sm2SignerInfo(rs)), !c.expect.empty()) << c.r;
        if (!c.expect.empty()) {
            EXPECT_EQ(toHex(one.getEncyptDigestData()), c.expect) << c.r;
        }
    }
    PKCS7::SignerInfo three;
    // A SEQUENCE of three INTEGERs is refused.
    EXPECT_FALSE(three.parse(sm2SignerInfo(wrap(16, hex("020101020101020101")).getEncodingData())));
}

TEST(Pkcs7EncryptedData, ReadsTheEncryptedSafeOfAPfx)
{
    PKCS12::Pfx pfx;
    ASSERT_TRUE(pfx.parse(readFixture("pfx_mac.p12")));
    // The authenticated safe's content is an OCTET STRING whose value is a SEQUENCE of
    // ContentInfos.
    const ByteArray octets = firstItem(pfx.getAuthSafe().getContent()).getValue();
    CAsn1ItemContainer infos;
    ASSERT_TRUE(infos.parse(firstItem(octets).getValue()));
    // Two ContentInfos: the first encrypted, the second plain data.
    ASSERT_EQ(infos.itemCount(), 2u);
    PKCS7::EncryptedData enc;
    ASSERT_TRUE(enc.parse(infos.item(0)));
    EXPECT_EQ(enc.getVersion(), 0);
    const PKCS7::EncryptedContentInfo eci = enc.getEncryptContentInfo();
    EXPECT_EQ(eci.getContentType(), PKCS7::DATA);
    EXPECT_EQ(str(eci.getContentEncryptionAlgorithm().getAlgorithmOIDString()), "1.2.840.113549.1.5.13");
    EXPECT_GT(eci.getEncryptedContent().getLength(), 0u);
    EXPECT_EQ(eci.getEncryptedContent().getLength() % 16, 0u);  // AES blocks
    PKCS7::EncryptedData notEnc;
    // EncryptedData refuses a ContentInfo of another type.
    EXPECT_FALSE(notEnc.parse(infos.item(1)));  // a data ContentInfo
}

TEST(Pkcs10, ParseAndRemake)
{
    const ByteArray der = readFixture("csr_rsa.der");
    PKCS10::CertificationRequest csr;
    ASSERT_TRUE(csr.parse(firstItem(der)));
    const PKCS10::CertificationRequestInfo info = csr.getCertificationRequestInfo();
    EXPECT_EQ(info.getVersion(), 0u);
    EXPECT_EQ(str(info.getSubject().getCommonName()), "Request");
    const ByteArray spki = asn1test::runBytes("openssl req -inform DER -in '" + dataPath("csr_rsa.der") +
                                              "' -noout -pubkey | openssl pkey -pubin -outform DER");
    // The key info must match, byte for byte, what openssl re-exports from the request.
    EXPECT_EQ(toHex(info.getPublicKeyInfo().make()), toHex(spki));
    // The requested extensions survive a read and make.
    EXPECT_EQ(toHex(csr.make()), toHex(der));
    EXPECT_EQ(str(csr.getSignatureAlgorithm().getAlgorithmOIDString()), "1.2.840.113549.1.1.11");

    PKCS10::CertificationRequestInfo fresh;
    // Version 4 is refused and 0 accepted.
    EXPECT_FALSE(fresh.setVersion(4));
    EXPECT_TRUE(fresh.setVersion(0));
    // setPublicKeyInfo needs both an algorithm and key bits: empty, key-only and algorithm-only
    // infos are refused.
    EXPECT_FALSE(fresh.setPublicKeyInfo(SubjectPublicKeyInfo()));
    SubjectPublicKeyInfo noAlgorithm;
    noAlgorithm.setPublicKey(ByteArray("\x01\x02"));
    EXPECT_FALSE(fresh.setPublicKeyInfo(noAlgorithm));
    SubjectPublicKeyInfo noBits;
    AlgorithmIdentifier rsa;
    rsa.setAlgorithm(rsaEncryption);
    noBits.setAlgorithmIdentifier(rsa);
    EXPECT_FALSE(fresh.setPublicKeyInfo(noBits));
    noAlgorithm.setAlgorithmIdentifier(rsa);
    EXPECT_TRUE(fresh.setPublicKeyInfo(noAlgorithm));
    // With no attributes the request info still ends with an empty [0] (A0 00), as PKCS#10 has no
    // optional attributes field.
    EXPECT_EQ(toHex(fresh.make().right(2)), "A000");
    EXPECT_TRUE(fresh.addAttributes(firstItem(hex("3003060155"))));
    // An added attribute goes inside the [0], whose length becomes 5.
    EXPECT_EQ(toHex(fresh.make().right(7)), "A0053003060155");
}

// A request we make from a parsed one and a libcrypto signature is one the
// openssl command line accepts as self-signed.
TEST(Pkcs10, MadeRequestVerifiesWithOpenssl)
{
    PKCS10::CertificationRequest csr;
    ASSERT_TRUE(csr.parse(firstItem(readFixture("csr_rsa.der"))));
    PKCS10::CertificationRequestInfo info = csr.getCertificationRequestInfo();
    DistinguishName subject;
    subject.setCommonName("Made Here", DistinguishName::UTF8String);
    // setSuject replaces the parsed subject; the other parsed fields stay.
    info.setSuject(subject);

    // Sign with a fresh key whose public half goes into the request.
    const opensslref::RsaSigner signer;
    SubjectPublicKeyInfo spki;
    ASSERT_TRUE(spki.parse(firstItem(signer.spki())));
    ASSERT_TRUE(info.setPublicKeyInfo(spki));
    // The signature covers the DER of the request info exactly as make() writes it, so info must
    // not change after this line.
    const ByteArray sig = signer.signSha1(info.make());
    ASSERT_EQ(sig.length(), 256u);

    // make() joins the info, the identifier for the chosen algorithm and the signature into the
    // full request.
    const ByteArray req = PKCS10::CertificationRequest::make(info, sha1WithRSAEncryption, sig);
    const testsupport::ScratchDir scratch;
    const std::string path = writeScratch(scratch, "made.csr", req);
    // 2>&1 brings messages openssl writes to stderr into the captured text; -verify checks the
    // signature with the key inside the request.
    const std::string out = run("openssl req -inform DER -in '" + path + "' -noout -verify -subject 2>&1");
    EXPECT_NE(out.find("verify OK"), std::string::npos) << out;
    EXPECT_NE(out.find("CN = Made Here"), std::string::npos) << out;

    // SM2: the SM2-with-SM3 signature OID, parameters absent.
    const ByteArray sm2 = PKCS10::CertificationRequest::make(info, SM2, hex("3006020101020102"));
    // Only the identifier written for SM2 is checked here: its OID with no parameters.
    EXPECT_NE(sm2.indexOf(hex("300A06082A811CCF55018375"), 0), -1);
    // The RSA request carries its OID followed by a NULL parameter.
    EXPECT_NE(req.indexOf(hex("300D06092A864886F70D0101050500"), 0), -1);
    // An algorithm with no mapping makes nothing.
    EXPECT_TRUE(PKCS10::CertificationRequest::make(info, static_cast<SignatureAlgo>(9), sig).isEmpty());
}

TEST(Pkcs12, PfxWithAndWithoutMac)
{
    const std::string info = run("openssl pkcs12 -info -noout -in '" + dataPath("pfx_mac.p12") +
                                 "' -passin pass:1234 2>&1");
    PKCS12::Pfx pfx;
    ASSERT_TRUE(pfx.parse(readFixture("pfx_mac.p12")));
    EXPECT_EQ(pfx.getVersion(), 3);
    ASSERT_TRUE(pfx.hasMacData());
    const PKCS12::MacData mac = pfx.getMacData();
    EXPECT_EQ(str(mac.getMac().getDigestAlgorithm().getAlgorithmOIDString()), "2.16.840.1.101.3.4.2.1");
    // Iterations are rebuilt from the first two content bytes, high byte first, e.g. 08 00 gives
    // 2048; this holds only for a two-byte INTEGER.
    EXPECT_NE(info.find("MAC: sha256, Iteration " + std::to_string(
                            (mac.getIterations().contentData()[0] << 8) | mac.getIterations().contentData()[1])),
              std::string::npos)
        << info;
    // openssl's -info output states the MAC and salt lengths, compared with ours.
    EXPECT_NE(info.find("MAC length: " + std::to_string(mac.getMac().getDigest().getLength()) +
                        ", salt length: " + std::to_string(mac.getMacSalt().getLength())),
              std::string::npos)
        << info;

    PKCS12::Pfx noMac;
    ASSERT_TRUE(noMac.parse(readFixture("pfx_nomac.p12")));
    EXPECT_FALSE(noMac.hasMacData());
    EXPECT_EQ(noMac.getVersion(), 3);

    // The authenticated safe and each of its SafeContents.
    for (const char* file : {"pfx_mac.p12", "pfx_nomac.p12"}) {
        CAsn1ItemContainer parts;
        // The second item of the PFX SEQUENCE is the authenticated safe ContentInfo.
        ASSERT_TRUE(parts.parse(firstItem(readFixture(file)).getValue()));
        PKCS12::AuthSafe safe;
        ASSERT_TRUE(safe.parse(parts.item(1))) << file;
        CAsn1ItemContainer infos;
        // Unwrapping: content gives the OCTET STRING, its value the SEQUENCE of ContentInfos, and
        // that SEQUENCE's value the ContentInfos one after another.
        ASSERT_TRUE(infos.parse(firstItem(firstItem(safe.getContent()).getValue()).getValue()));
        for (unsigned int i = 0; i < infos.itemCount(); ++i)
            EXPECT_TRUE(PKCS12::SafeContents::parse(infos.item(i))) << file << " " << i;
    }
}

TEST(Pkcs12, MalformedPfxIsRefused)
{
    const ByteArray der = readFixture("pfx_mac.p12");
    PKCS12::Pfx pfx;
    // Prefixes every seven bytes from empty upwards are refused; ASSERT stops at the first
    // accepted one.
    for (unsigned int n = 0; n < der.length(); n += 7) ASSERT_FALSE(pfx.parse(der.left(n))) << n;
    EXPECT_FALSE(pfx.parse(hex("3003020103")));                  // one item
    EXPECT_FALSE(pfx.parse(hex("3005040103" "3000")));           // version not INTEGER
    EXPECT_FALSE(pfx.parse(hex("3105020103" "3000")));           // not a SEQUENCE
    // SafeBag: the bag OID must be a known PKCS#12 bag kind.
    EXPECT_TRUE(PKCS12::SafeBag::parse(firstItem(hex("3011060B2A864886F70D010C0A0103A0020500"))));
    // The bag above passes; changing its OID's last octet from 03 to 07, dropping that octet, or
    // leaving out the [0] value each makes it fail.
    EXPECT_FALSE(PKCS12::SafeBag::parse(firstItem(hex("3011060B2A864886F70D010C0A0107A0020500"))));
    EXPECT_FALSE(PKCS12::SafeBag::parse(firstItem(hex("3010060A2A864886F70D010C0A01A0020500"))));
    EXPECT_FALSE(PKCS12::SafeBag::parse(firstItem(hex("300D060B2A864886F70D010C0A0103"))));
}
