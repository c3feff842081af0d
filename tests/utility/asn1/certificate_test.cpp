// SPDX-License-Identifier: Apache-2.0
// Certificates made by the openssl command line, read by our parser, and
// compared with what openssl itself reports about the same files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "asn1_test_support.h"
#include "utility/asn1/Asn1ItemContainer.h"
#include "utility/x509/X509Certificate.h"

using asn1test::dataPath;
using asn1test::readFixture;
using asn1test::run;
using asn1test::runBytes;
using asn1test::str;
using asn1test::toHex;
using asn1test::writeScratch;

namespace {

// Runs openssl x509 on a DER fixture with -noout, so the output holds only what the extra options
// ask for; the path is single-quoted so spaces in it survive the shell.
std::string x509(const std::string& file, const std::string& args)
{
    return run("openssl x509 -inform DER -in '" + dataPath(file) + "' -noout " + args);
}

// "key = value" lines of openssl's multiline name output, in order.
std::vector<std::pair<std::string, std::string>> opensslName(const std::string& file, bool issuer)
{
    // With -nameopt multiline each attribute comes on its own indented line, key then " = " then
    // value; utf8 with -esc_msb leaves non-ASCII text as raw UTF-8 instead of escapes, so
    // BMPString names compare against our UTF-8 output.
    std::istringstream lines(x509(file, std::string(issuer ? "-issuer" : "-subject") +
                                            " -nameopt multiline,utf8,-esc_msb"));
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find(" = ");
        // The heading line ("subject=" or "issuer=") has no " = " and is skipped.
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // Only the key's padding is trimmed; the value after " = " is kept exactly as printed.
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        out.emplace_back(key, line.substr(eq + 3));
    }
    return out;
}

void expectNameMatches(const DistinguishName& dn, const std::string& file, bool issuer)
{
    // Each attribute that may appear once is paired with our getter; an attribute openssl does not
    // print is not checked, so an extra value on our side shows up only through the unit count.
    const std::pair<const char*, ByteArray> single[] = {
        {"countryName", dn.getConturyName()},   {"stateOrProvinceName", dn.getStateName()},
        {"localityName", dn.getLocalityName()}, {"organizationName", dn.getOrganizationName()},
        {"commonName", dn.getCommonName()},     {"emailAddress", dn.getEmailAddress()},
    };
    std::vector<std::string> units;
    for (const auto& [key, value] : opensslName(file, issuer)) {
        // Organizational units may repeat, so they are gathered in openssl's order and compared by
        // index below.
        if (key == "organizationalUnitName") units.push_back(value);
        for (const auto& [name, ours] : single) {
            if (key == name) {
                EXPECT_EQ(str(ours), value) << file << " " << key;
            }
        }
    }
    // ASSERT stops here on a count mismatch, so the loop never indexes past our units.
    ASSERT_EQ(dn.getOrganizationUnitNameCount(), units.size()) << file;
    for (unsigned int i = 0; i < units.size(); ++i)
        EXPECT_EQ(str(dn.getOrganizationUnitName(i)), units[i]);
}

// "notBefore=2026-12-14 09:58:45Z" -> the fields.
void expectTime(const CDateTime& t, const std::string& dates, const std::string& key)
{
    const auto at = dates.find(key + "=");
    ASSERT_NE(at, std::string::npos) << dates;
    int y, mo, d, h, mi, s;
    // The text after "key=" is scanned and all six fields must convert, e.g. "2026-12-14
    // 09:58:45Z" gives 2026, 12, 14, 9, 58, 45; the trailing Z is ignored.
    ASSERT_EQ(std::sscanf(dates.c_str() + at + key.size() + 1, "%d-%d-%d %d:%d:%d", &y, &mo, &d,
                          &h, &mi, &s),
              6);
    EXPECT_EQ(t.year(), y);
    EXPECT_EQ(t.month(), mo);
    EXPECT_EQ(t.day(), d);
    EXPECT_EQ(t.hour(), h);
    EXPECT_EQ(t.minute(), mi);
    EXPECT_EQ(t.second(), s);
}

// One asn1parse line: the offset of the item's tag, the header length (tag plus length octets) and
// the content length, so content begins at offset + header.
struct ParsedItem {
    unsigned int offset, header, length;
    unsigned int contentStart() const { return offset + header; }
};

// Items at one depth of `openssl asn1parse`, in order.
std::vector<ParsedItem> asn1parseItems(const std::string& file, int depth)
{
    std::istringstream lines(run("openssl asn1parse -inform DER -in '" + dataPath(file) + "'"));
    std::vector<ParsedItem> out;
    for (std::string line; std::getline(lines, line);) {
        ParsedItem item;
        int d;
        // Lines look like "0:d=0 hl=4 l= 123 cons: SEQUENCE"; %u skips the space after "l=", and
        // lines that do not fill all four fields, or sit at another depth, are dropped.
        if (std::sscanf(line.c_str(), "%u:d=%d hl=%u l=%u", &item.offset, &d, &item.header,
                        &item.length) == 4 &&
            d == depth)
            out.push_back(item);
    }
    return out;
}

std::string strip00(std::string hex)
{
    while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
    return hex;
}

// Parameterised by fixture file name; each name in INSTANTIATE_TEST_SUITE_P below runs
// FieldsMatchOpenssl once.
class OpensslFixture : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Every field a caller reads, against openssl's view of the same file.
TEST_P(OpensslFixture, FieldsMatchOpenssl)
{
    const std::string file = GetParam();
    const ByteArray der = readFixture(file);
    ASSERT_FALSE(der.isEmpty());
    CX509Certificate cert;
    ASSERT_TRUE(cert.loadFromData(der)) << file;

    // The reported length must cover the whole fixture, which holds one certificate and nothing
    // else.
    EXPECT_EQ(cert.length(), der.length());
    const std::string text = x509(file, "-text");
    EXPECT_NE(text.find("Version: " + std::to_string(cert.version())), std::string::npos);
    EXPECT_EQ("serial=" + strip00(toHex(cert.serialNumberByteArray())) + "\n", x509(file, "-serial"));
    // The full encoding keeps its INTEGER tag 02 as the first byte, while serialNumberByteArray
    // gives the content only.
    EXPECT_EQ(toHex(cert.getSerialNumber().getEncodingData().left(1)), "02");

    expectNameMatches(cert.subject(), file, false);
    expectNameMatches(cert.issuer(), file, true);

    const std::string dates = x509(file, "-dates -dateopt iso_8601");
    expectTime(cert.validate().getStartTime(), dates, "notBefore");
    expectTime(cert.validate().getEndTime(), dates, "notAfter");

    // The public key information and the signature, byte for byte.
    const ByteArray spki = runBytes("openssl x509 -inform DER -in '" + dataPath(file) +
                                    "' -noout -pubkey | openssl pkey -pubin -outform DER");
    // make() of the key info must be byte-identical to the SubjectPublicKeyInfo that openssl
    // re-exports from the certificate.
    EXPECT_EQ(toHex(cert.publicKeyInfo().make()), toHex(spki));
    // The subject public key is the last item of the SubjectPublicKeyInfo, so its value is the
    // final getLength() bytes of openssl's encoding.
    EXPECT_EQ(toHex(cert.publicKeyInfo().getPublicKey().getValue()), toHex(spki.right(
        cert.publicKeyInfo().getPublicKey().getLength())));
    // Outer items as openssl's asn1parse sees them: TBS, algorithm, signature.
    const auto outer = asn1parseItems(file, 1);
    ASSERT_EQ(outer.size(), 3u);
    // contentStart is just past the header, so the comparison includes the BIT STRING's leading
    // unused-bits octet: signatureValue must return the whole content.
    EXPECT_EQ(toHex(cert.signatureValue()), toHex(der.sub(outer[2].contentStart(), outer[2].length)));
    const auto top = asn1parseItems(file, 0);
    ASSERT_EQ(top.size(), 1u);
    // header + length is the full size of the depth-0 item, so length() is checked against
    // openssl's own parse.
    EXPECT_EQ(cert.length(), top[0].header + top[0].length);
    // The names, re-made untouched, are the certificate's own bytes.
    EXPECT_NE(der.indexOf(cert.subject().make(), 0), -1);
    EXPECT_NE(der.indexOf(cert.issuer().make(), 0), -1);
}

INSTANTIATE_TEST_SUITE_P(Certificates, OpensslFixture,
                         ::testing::Values("rsa_v3.der", "sm2_v3.der", "bmp_name.der",
                                           "far_future.der"));

// An expected code of 0 means the load fails without an error code being set.
TEST(CX509Certificate, RefusedFixtures)
{
    struct {
        const char* file;
        long code;
    } cases[] = {
        {"rsa_v1.der", INVALID_X509_CERT},  // no version field: read as version 2 or 3 only
        {"multi_rdn.der", 0},              // CN + UID in one SET
        {"eleven_ou.der", 0},              // more units than a name holds
    };
    for (const auto& c : cases) {
        CX509Certificate cert;
        // cert is declared inside the loop, so no case sees an earlier case's error code.
        EXPECT_FALSE(cert.loadFromData(readFixture(c.file))) << c.file;
        EXPECT_EQ(cert.error().getErrorCode(), c.code) << c.file;
    }
}

// SM2 certificates write their signature algorithm without parameters.
TEST(CX509Certificate, Sm2CertificateLoads)
{
    CX509Certificate cert;
    ASSERT_TRUE(cert.loadFromData(readFixture("sm2_v3.der")));
    AlgorithmIdentifier alg;
    // The raw OID from the certificate is passed to setAlgorithmOID so its dotted text can be read
    // back.
    alg.setAlgorithmOID(cert.signatureAlgorithm());
    EXPECT_EQ(str(alg.getAlgorithmOIDString()), "1.2.156.10197.1.501");
    EXPECT_EQ(str(cert.publicKeyInfo().getAlgorithmIdentifier().getAlgorithmOIDString()),
              "1.2.840.10045.2.1");
    EXPECT_EQ(cert.version(), 3u);
    // An end year above 2049 can only be written as GeneralizedTime in a certificate, so this
    // shows that form was read.
    EXPECT_EQ(cert.validate().getEndTime().year() > 2049, true);  // GeneralizedTime
}

TEST(CX509Certificate, ReloadStartsClean)
{
    CX509Certificate cert;
    ASSERT_TRUE(cert.loadFromData(readFixture("rsa_v3.der")));
    // rsa_v3 has two units and sm2_v3 one; the later count and the empty fields show nothing from
    // the first load survives the second.
    EXPECT_EQ(cert.subject().getOrganizationUnitNameCount(), 2u);
    ASSERT_TRUE(cert.loadFromData(readFixture("sm2_v3.der")));
    EXPECT_EQ(cert.subject().getOrganizationUnitNameCount(), 1u);
    EXPECT_TRUE(cert.subject().getEmailAddress().isEmpty());
    EXPECT_TRUE(cert.subject().getLocalityName().isEmpty());

    EXPECT_FALSE(cert.loadFromData(readFixture("multi_rdn.der")));
    // After refused loads, the subject and length of the last good load are gone rather than kept.
    EXPECT_FALSE(cert.loadFromData(asn1test::hex("300330010500")));
    EXPECT_TRUE(cert.subject().getCommonName().isEmpty());
    EXPECT_EQ(cert.length(), 0u);

    // Loading a certificate's own bytes through a copy of them works too.
    ASSERT_TRUE(cert.loadFromData(readFixture("rsa_v3.der")));
    EXPECT_EQ(str(cert.subject().getCommonName()), "Alice Test");
}

TEST(CX509Certificate, TrailingBytesAndPointers)
{
    ByteArray der = readFixture("rsa_v3.der");
    const unsigned int size = der.length();
    der.append(asn1test::hex("3003020105"));
    CX509Certificate cert;
    // The pointer overload gets the certificate plus a five-byte SEQUENCE holding INTEGER 5; it
    // must accept and stop at the certificate's end.
    ASSERT_TRUE(cert.loadFromData(der.data(), der.length()));
    EXPECT_EQ(cert.length(), size);
    // parseCert returns the number of bytes it took, here the certificate without the appended
    // five.
    EXPECT_EQ(parseCert(cert, der.data(), int(der.length())), size);
    // serialNumber() is a bare pointer, so the length comes from getSerialNumber(); the bytes are
    // the INTEGER content with its leading 00.
    EXPECT_EQ(toHex(ByteArray(cert.serialNumber(), cert.getSerialNumber().getLength())),
              "00C0FFEE12345678");

    // A null pointer with a nonzero length is refused as INVALID_PARAMETER.
    EXPECT_FALSE(cert.loadFromData(nullptr, 5));
    EXPECT_EQ(cert.error().getErrorCode(), INVALID_PARAMETER);
    EXPECT_EQ(str(cert.error().messages()), "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3");  // unknown error
    // errorMsg() stays empty here even though messages() is not.
    EXPECT_STREQ(cert.errorMsg(), "");
    // A zero length consumes nothing.
    EXPECT_EQ(parseCert(cert, der.data(), 0), 0u);

    EXPECT_TRUE(cert.loadFromFile(dataPath("sm2_v3.der").c_str()));
    EXPECT_FALSE(cert.loadFromFile(dataPath("missing.der").c_str()));
    // A missing file gives OPEN_CERT_FILE_FAIL, distinct from the parse errors.
    EXPECT_EQ(cert.error().getErrorCode(), OPEN_CERT_FILE_FAIL);
}

// Every prefix of a real certificate, and damaged outer shapes, are refused
// without reading outside the input.
TEST(CX509Certificate, MalformedInputsAreRefused)
{
    const ByteArray der = readFixture("rsa_v3.der");
    CX509Certificate cert;
    // Every truncation from 1 byte to one short of the whole must fail; ASSERT stops at the first
    // accepted prefix and prints its length.
    for (unsigned int n = 1; n < der.length(); ++n)
        ASSERT_FALSE(cert.loadFromData(der.data(), n)) << n;

    struct {
        const char* hex;
        long code;
    } cases[] = {
        {"30", INVALID_DER_DATA},
        {"3084FFFFFFFF30", INVALID_DER_DATA},       // length far beyond the input
        {"3000", INVALID_X509_CERT},                // no items
        {"30053000300030", INVALID_X509_CERT},      // items do not cover the content
        {"3006300030003000", EMPTY_TBS_CERT_BODY},  // empty TBS
        {"3008300230003000" "3000", INVALID_X509_CERT},
        {"300B3003020105300030000300", INVALID_X509_CERT},  // four outer items
    };
    // Worked cases: "3084FFFFFFFF30" claims a four-octet length far beyond its seven bytes;
    // "30053000300030" declares five content bytes whose last item is a lone tag;
    // "300B3003020105300030000300" holds four items where three are required.
    for (const auto& c : cases) {
        CX509Certificate one;
        EXPECT_FALSE(one.loadFromData(asn1test::hex(c.hex))) << c.hex;
        EXPECT_EQ(one.error().getErrorCode(), c.code) << c.hex;
    }

    // The signature item is not a BIT STRING.
    CAsn1ItemBase item;
    CAsn1ItemContainer parts;
    // dump reads the certificate's first TLV; parsing its value splits it into the TBS, algorithm
    // and signature items.
    ASSERT_TRUE(CAsn1ItemBase::dump(der, item));
    ASSERT_TRUE(parts.parse(item.getValue()));
    // Tags 4 and 16 are OCTET STRING and SEQUENCE: the signature content is re-wrapped as an OCTET
    // STRING and the certificate rebuilt around the first two items unchanged.
    CAsn1ItemBase octets(4), seq(16);
    octets.setValue(parts.item(2).getValue());
    seq.setValue(parts.item(0).getEncodingData() + parts.item(1).getEncodingData() +
                 octets.getEncodingData());
    EXPECT_FALSE(cert.loadFromData(seq.getEncodingData()));
    EXPECT_EQ(cert.error().getErrorCode(), INVALID_SIGNATURE_DER);
}

TEST(AlgorithmIdentifier, OidTextAndShapes)
{
    struct {
        const char* hex;
        const char* text;
    } oids[] = {
        {"2A864886F70D010105", "1.2.840.113549.1.1.5"},
        {"2A811CCF5501822D", "1.2.156.10197.1.301"},
        {"0992268993F22C640119", ""},  // 19200300 takes four octets: not shown
        {"550403", "2.5.4.3"},
        {"883703", "2.999.3"},    // first arcs 2.999 in two octets
        {"7F0101", "2.47.1.1"},   // 127 = 2.47
        {"5504", ""},             // too short
        {"550481", ""},           // cut inside an arc
        {"55048080808001", ""},   // arc of five octets
    };
    // For "883703" the octets 0x88 0x37 give (8 << 7) + 0x37 = 1079, and 1079 - 80 = 999, hence
    // 2.999; the empty rows stop after two octets, end inside an arc, or carry an arc longer than
    // the converter handles.
    for (const auto& c : oids)
        EXPECT_EQ(str(AlgorithmIdentifier::oidToString(asn1test::hex(c.hex))), c.text) << c.hex;

    AlgorithmIdentifier a;
    CAsn1ItemBase item;
    // This SEQUENCE's ten content bytes are only the OID item, so there are no parameters and
    // make() must not add a NULL.
    ASSERT_TRUE(CAsn1ItemBase::dump(asn1test::hex("300A06082A811CCF55018375"), item));
    ASSERT_TRUE(a.parse(item));  // absent parameters
    EXPECT_TRUE(a.getParameters().isEmpty());
    EXPECT_EQ(toHex(a.make()), "300A06082A811CCF55018375");
    // Here the OID is followed by NULL (0500), which parse keeps as parameters and make() writes
    // back.
    ASSERT_TRUE(CAsn1ItemBase::dump(asn1test::hex("300D06092A864886F70D0101050500"), item));
    ASSERT_TRUE(a.parse(item));
    EXPECT_EQ(toHex(a.getParameters()), "0500");
    EXPECT_EQ(toHex(a.make()), "300D06092A864886F70D0101050500");
    // Refused: an empty SEQUENCE, a SET in place of the SEQUENCE, and a SEQUENCE with content left
    // after the OID and one NULL.
    for (const char* bad : {"3000", "3106060155040305000500", "30080601550500050005"}) {
        ASSERT_TRUE(CAsn1ItemBase::dump(asn1test::hex(bad), item)) << bad;
        EXPECT_FALSE(a.parse(item)) << bad;
    }
    // With no OID set, make() writes nothing rather than an empty SEQUENCE.
    EXPECT_TRUE(AlgorithmIdentifier().make().isEmpty());
    EXPECT_TRUE(a.setAlgorithm(SM2));
    EXPECT_EQ(toHex(a.getAlgorithmOID()), "2A811CCF5501822D");
    // A SignatureAlgo value with no OID mapping is refused by setAlgorithm and gives an empty OID
    // from getSignatureOID.
    EXPECT_FALSE(a.setAlgorithm(static_cast<SignatureAlgo>(6)));
    EXPECT_TRUE(AlgorithmIdentifier::getSignatureOID(static_cast<SignatureAlgo>(-1)).isEmpty());
}

TEST(SubjectPublicKeyInfo, SetPublicKeyFromModulus)
{
    // A 128-byte modulus whose first byte 0xC1 has the top bit set.
    ByteArray modulus(static_cast<unsigned char>(0x5A), 128);
    modulus.setAt(0, 0xC1);
    SubjectPublicKeyInfo info;
    info.setPublicKey(modulus);
    const ByteArray bits = info.getPublicKey().make();
    // Worked encoding: the INTEGER needs a 00 sign octet, so it is 02 81 81 00 C1... (132 bytes);
    // the key SEQUENCE 30 81 89 holds 132 + 5 exponent bytes = 137; the BIT STRING 03 81 8D holds
    // its 00 unused-bits octet plus those 140 bytes, 141 in all.
    EXPECT_EQ(toHex(bits.left(12)), "03818D0030818902818100C1");
    EXPECT_EQ(toHex(bits.right(5)), "0203010001");
    // make() refuses a key info that has no algorithm identifier.
    EXPECT_TRUE(info.make().isEmpty());  // no algorithm yet
    AlgorithmIdentifier rsa;
    rsa.setAlgorithm(rsaEncryption);
    info.setAlgorithmIdentifier(rsa);
    // The key openssl reads back from our encoding has our modulus.
    const ByteArray spki = info.make();
    const testsupport::ScratchDir scratch;
    const std::string path = writeScratch(scratch, "spki.der", spki);
    // openssl reporting 1024 bits and exponent 65537 shows the encoding reads back as an RSA key
    // with the 128-byte modulus.
    const std::string text = run("openssl pkey -pubin -inform DER -in '" + path + "' -noout -text");
    EXPECT_NE(text.find("Public-Key: (1024 bit)"), std::string::npos) << text;
    EXPECT_NE(text.find("Exponent: 65537"), std::string::npos);
}

TEST(BuildCertTLV, AttributeValues)
{
    CX509Certificate cert;
    ASSERT_TRUE(cert.loadFromData(readFixture("rsa_v3.der")));
    const std::string dates = x509("rsa_v3.der", "-dates -dateopt iso_8601");
    ByteArray out;
    // For type 272 the output is the digits YYYYMMDD; the expected string is cut from openssl's
    // "notBefore=YYYY-MM-DD ..." line, where "notBefore=" is ten characters, so offsets 10, 15 and
    // 18 take year, month and day.
    ASSERT_TRUE(BuildCertTLV(out, 272, cert));
    EXPECT_EQ(str(out), dates.substr(10, 4) + dates.substr(15, 2) + dates.substr(18, 2));
    ASSERT_TRUE(BuildCertTLV(out, 130, cert));
    // Type 130 gives the serial as a complete INTEGER, tag 02 and length 08 included.
    EXPECT_EQ(toHex(out), "020800C0FFEE12345678");
    ASSERT_TRUE(BuildCertTLV(out, 257, cert));
    EXPECT_EQ(out, cert.subject().make());
    ASSERT_TRUE(BuildCertTLV(out, 129, cert));
    // Types 129 and 273 are only checked to succeed; each call overwrites out.
    ASSERT_TRUE(BuildCertTLV(out, 273, cert));
    ASSERT_TRUE(BuildCertTLV(out, int(0x800000C8u), cert));
    EXPECT_EQ(out, cert.publicKeyInfo().make());
    // Type 0 is refused.
    EXPECT_FALSE(BuildCertTLV(out, 0, cert));

    CX509Certificate far;
    ASSERT_TRUE(far.loadFromData(readFixture("far_future.der")));
    EXPECT_EQ(far.validate().getEndTime().year(), 9999);
    // For this certificate, whose end year is 9999, every type that succeeded above is refused.
    for (int type : {272, 273, 257, 129, 130, int(0x800000C8u)}) EXPECT_FALSE(BuildCertTLV(out, type, far));
}
