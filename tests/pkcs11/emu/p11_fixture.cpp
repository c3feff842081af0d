// SPDX-License-Identifier: Apache-2.0
// The PKCS#11 test fixture: tokens, pop-up channel, key pairs, certificate.
#include "tests/pkcs11/emu/p11_fixture.h"

#include "tok_settings.h"
#include "token/api/T_interface.h"
#include "token/popup/popup_paths.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>

namespace p11test {

// The default user PIN from the token settings, used by putKeyPairs, by login's default argument
// and by the pop-up responder's default answer; the login tests copy 8 bytes of it for C_SetPIN.
const char* const kPin = tok::settings::kDefaultUserPin;

// Twenty copies of b, so keyId(1) is the 20-byte id that makeKeyPair writes for the signing pair.
Bytes keyId(unsigned char b) { return Bytes(20, b); }
// The string's characters without a terminating zero, so bytes("abc") is 3 bytes long.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Digest of data with the OpenSSL digest looked up by name; the result is as long as EVP_Digest
// reports, for example 32 bytes for "SHA256".
Bytes sha(const char* name, const Bytes& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_get_digestbyname(name), nullptr);
    return Bytes(md, md + n);
}

namespace {

// Builds an OpenSSL RSA public key from a big-endian modulus and the fixed exponent 65537; the
// builder, parameters, context and both numbers are freed here and only the key is returned to the
// caller.
EVP_PKEY* rsaPublic(const Bytes& modulus)
{
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
    return key;
}

/// A version 3 certificate for the public key, issued by a throw-away CA.
Bytes certificateFor(const Bytes& modulus)
{
    // Static, so the issuing key is generated once per process and every certificate in a run is
    // signed by the same key.
    static EVP_PKEY* ca = EVP_RSA_gen(2048);
    EVP_PKEY* subjectKey = rsaPublic(modulus);
    X509* x = X509_new();
    // X.509 versions count from zero, so 2 makes a version 3 certificate, which the key usage
    // extension needs.
    X509_set_version(x, 2);
    // The serial 0x1234 reads back through CKA_SERIAL_NUMBER as the DER integer 02 02 12 34.
    ASN1_INTEGER_set(X509_get_serialNumber(x), 0x1234);
    // Valid from now for 365 days.
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Token User"), -1, -1, 0);
    X509_NAME* issuer = X509_get_issuer_name(x);
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Test Bank CA"), -1, -1, 0);
    X509_set_pubkey(x, subjectKey);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject certificate; the key usage extension
    // only needs a context to be built.
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, "digitalSignature");
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
    // Signed with the static key and SHA-256 only after every field and extension is set, because
    // the signature covers them.
    X509_sign(x, ca, EVP_sha256());
    unsigned char* der = nullptr;
    // i2d_X509 allocates the DER buffer when der is null; it is copied into out and freed.
    const int n = i2d_X509(x, &der);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    X509_free(x);
    EVP_PKEY_free(subjectKey);
    return out;
}

ByteArray ba(const Bytes& b) { return ByteArray(b.data(), static_cast<unsigned>(b.size())); }

/// One key pair through T_*; returns its modulus, most significant first.
Bytes makeKeyPair(Handle dev, UKeyPin& pin, int algType, unsigned char id, const char* label)
{
    ContainerInfo container;
    Handle key;
    // The container is created before the key object is generated and is then updated to point at
    // the key as its RSA signing object.
    EXPECT_EQ(T_CreateContainer(dev, ByteArray(label), container).code(), 0);
    EXPECT_EQ(T_GetIdleObject(dev, 3, key, pin).code(), 0);
    EXPECT_EQ(T_GenKeyPair(dev, key, algType, pin).code(), 0);
    container._hSignObj = key;
    container._soType = ContainerInfo::SO_TYPE_RSA;
    EXPECT_EQ(T_UpdateContainerInfo(dev, container).code(), 0);
    // Room for three attribute items: the first gets the 20-byte id and the second the label text.
    UKeyObjectAttributeContainer attrs(3);
    attrs.getItem(0)->_attrType = 0x102;
    attrs.getItem(0)->_attrValue.append(ByteArray(id, 20));
    attrs.getItem(1)->_attrType = 0x3;
    attrs.getItem(1)->_attrValue.append(ByteArray(label));
    EXPECT_EQ(T_UpdateObjAttribute(dev, key, attrs, pin).code(), 0);
    // One item is read back from the key; its value arrives least significant byte first.
    UKeyObjectAttributeContainer read(1);
    read.getItem(0)->_attrType = 0x120;
    EXPECT_EQ(T_ReadObjAttribute(dev, key, read, pin).code(), 0);
    const ByteArray le = read.getItem(0)->_attrValue.toByteArray();
    // Reversing the bytes gives the modulus most significant byte first, the order the certificate
    // builder and OpenSSL expect.
    return Bytes(std::make_reverse_iterator(le.data() + le.length()),
                 std::make_reverse_iterator(le.data()));
}

}  // namespace

// True only when both the verify setup and the check return 1; with an RSA key OpenSSL's default
// padding is PKCS#1 v1.5.
bool opensslVerify(const Bytes& modulus, const char* digest, const Bytes& msg, const Bytes& sig)
{
    EVP_PKEY* key = rsaPublic(modulus);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_get_digestbyname(digest), nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// Virtual, so a derived fixture can change the emulated card's behaviour before SetUp plugs token
// 0.
tokemu::CardOptions P11Test::cardOptions() const
{
    tokemu::CardOptions o;
    o.buttonOnChange = false;   // PIN changes need no button press here
    o.buttonVerifyTries = 0;    // nor PIN checks with few tries left
    return o;
}

void P11Test::SetUp()
{
    EmuTest::SetUp();
    // Token 0 is plugged before the pop-up channel is set up; putKeyPairs later opens it as
    // /dev/sg0.
    ASSERT_EQ(plugToken(0, cardOptions()), 0);
    // mkdtemp fills in the six X characters in place, so tmpl then holds the unique directory
    // name.
    char tmpl[] = "/tmp/p11_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    popup::PopupConfig config;
    config.dir = base_ + "/chan";
    // With no program path, the library starts no pop-up program; the scripted responder answers
    // on the channel directory instead.
    config.programPath.clear();
    // Short waits keep a test that expects no answer from stalling.
    config.openWaitMs = 300;
    config.retryStepMs = 10;
    config.livenessMs = 50;
    popup::setPopupConfig(config);
    responder_ = std::make_unique<popsim::Responder>(config.dir);
    // The responder must report ready on the channel before it is given a PIN and started.
    ASSERT_TRUE(responder_->ready());
    responder_->setDefaultPin(kPin);
    ASSERT_TRUE(responder_->start());
}

void P11Test::TearDown()
{
    // C_Finalize runs first; it closes the tokens, so the next test starts with no slots.
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    // The responder is stopped before its channel directory is removed below.
    responder_.reset();
    std::error_code ec;
    // Errors go into ec and are ignored, so a directory that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(base_, ec);
    EmuTest::TearDown();
}

// Works on the token directly through the token library, so it must run before the PKCS#11 library
// opens the token.
KeyMaterial P11Test::putKeyPairs(unsigned sg)
{
    DeviceDescription d;
    d._path = ByteArray(("/dev/sg" + std::to_string(sg)).c_str());
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    Handle dev;
    KeyMaterial km;
    EXPECT_EQ(T_OpenDevice(d, dev).code(), 0);
    UKeyPin pin;
    pin = ByteArray(kPin);
    EXPECT_EQ(T_VerifyPin(dev, pin).code(), 0);
    // The signing pair is made first with id 01 and the spare pair second with id 02; the objects
    // tests rely on this order.
    km.modulus2048 = makeKeyPair(dev, pin, 17, 0x01, "Signing key");
    km.modulus1024 = makeKeyPair(dev, pin, 16, 0x02, "Spare key");
    // The certificate carries the 2048-bit modulus returned by the first makeKeyPair call.
    km.certificate = certificateFor(km.modulus2048);
    Handle keys[16];
    unsigned count = 16;
    EXPECT_EQ(T_EnumObject(dev, 3, keys, count).code(), 0);
    // The certificate goes to the first handle the enumeration returns; the objects tests read it
    // back on the signing pair.
    EXPECT_EQ(T_WriteCert(dev, keys[0], ba(km.certificate), pin).code(), 0);
    (void)T_RealCloseDevice(dev);
    return km;
}

// Only slots with a token present are listed, at most 4; when there are none the expectation fails
// and 0 is returned.
CK_SLOT_ID P11Test::firstSlot()
{
    CK_SLOT_ID slots[4];
    CK_ULONG n = 4;
    EXPECT_EQ(C_GetSlotList(CK_TRUE, slots, &n), CKR_OK);
    EXPECT_GE(n, 1u);
    return n ? slots[0] : 0;
}

CK_SESSION_HANDLE P11Test::open(CK_SLOT_ID slot, CK_FLAGS flags)
{
    CK_SESSION_HANDLE h = 0;
    EXPECT_EQ(C_OpenSession(slot, flags, nullptr, nullptr, &h), CKR_OK);
    return h;
}

CK_RV P11Test::login(CK_SESSION_HANDLE h, const std::string& pin, CK_USER_TYPE who)
{
    return C_Login(h, who, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                   pin.size());
}

// Fetches two handles per call, so a search with 5 matches makes calls returning 2, 2, 1 and then
// 0, which ends the loop; an empty template is passed as null with a count of 0.
std::vector<CK_OBJECT_HANDLE> P11Test::find(CK_SESSION_HANDLE h, std::vector<CK_ATTRIBUTE> tmpl)
{
    std::vector<CK_OBJECT_HANDLE> out;
    EXPECT_EQ(C_FindObjectsInit(h, tmpl.empty() ? nullptr : tmpl.data(), tmpl.size()), CKR_OK);
    CK_OBJECT_HANDLE batch[2];
    CK_ULONG n = 0;
    do {
        EXPECT_EQ(C_FindObjects(h, batch, 2, &n), CKR_OK);
        out.insert(out.end(), batch, batch + n);
    } while (n > 0);
    EXPECT_EQ(C_FindObjectsFinal(h), CKR_OK);
    return out;
}

// Private keys are only found after login; the test fails unless exactly one key has this id, and
// 0 is returned when none is found.
CK_OBJECT_HANDLE P11Test::privateKey(CK_SESSION_HANDLE h, unsigned char id)
{
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    Bytes wanted = keyId(id);
    std::vector<CK_ATTRIBUTE> tmpl = {{CKA_CLASS, &cls, sizeof cls},
                                      {CKA_ID, wanted.data(), wanted.size()}};
    const std::vector<CK_OBJECT_HANDLE> found = find(h, tmpl);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? 0 : found[0];
}

// A length query with a null pValue comes first, then a buffer of that size is filled; an empty
// result means an error, an unavailable value or a zero-length value. For example, the modulus of
// the 2048-bit key gives 256 bytes.
Bytes P11Test::attribute(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type)
{
    CK_ATTRIBUTE a = {type, nullptr, 0};
    if (C_GetAttributeValue(h, obj, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return Bytes();
    Bytes value(a.ulValueLen);
    a.pValue = value.data();
    EXPECT_EQ(C_GetAttributeValue(h, obj, &a, 1), CKR_OK);
    return value;
}

}  // namespace p11test
