// SPDX-License-Identifier: Apache-2.0
// Test set-up: puts key pairs and a certificate on an emulated token
// through the token library, for the PKCS#11 client tests and the demo.
// Run under tokemu-run with --state DIR so the card keeps them.
//
//   p11-token-setup keys OUTDIR   RSA-2048 key pair (ID 01.., label
//                                 "Signing key") and RSA-1024 key pair (ID
//                                 02.., "Spare key"); writes
//                                 OUTDIR/rsa2048.pub.pem and rsa1024.pub.pem
//   p11-token-setup cert FILE     writes the DER certificate FILE to the
//                                 RSA-2048 key pair
#include "tok_settings.h"
#include "token/api/T_interface.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Object type code passed to T_GetIdleObject and T_EnumObject to select key-pair objects on the
// token.
constexpr int kKeyPairType = 3;
// Algorithm codes handed to T_GenKeyPair; main uses the 2048-bit one for ID 01 and the 1024-bit
// one for ID 02.
constexpr int kAlgRsa1024 = 16;
constexpr int kAlgRsa2048 = 17;
// Attribute type codes: makeKey writes the label and ID, and modulusOf reads the modulus.
constexpr int kAttrLabel = 0x3;
constexpr int kAttrId = 0x102;
constexpr int kAttrModulus = 0x120;

// An open device handle plus the user PIN that every object call passes along. open fills both,
// and main closes the device and clears the PIN whether or not the run succeeded.
struct Token {
    Handle dev;
    UKeyPin pin;
};

// Returns true only for a zero result. Otherwise it prints the step name, the error code and the
// status word, so callers can chain steps with && and stop at the first failure.
bool check(const char* what, const UKeyError& rc)
{
    if (rc == 0) return true;
    std::fprintf(stderr, "p11-token-setup: %s failed: 0x%x (sw %04x)\n", what,
                 static_cast<unsigned>(rc.code()), static_cast<unsigned>(rc.sw()));
    return false;
}

// Only the first enumerated device is used. With no device it returns false and t.dev is never
// opened, which main's isValid test covers.
bool open(Token& t)
{
    const std::vector<DeviceDescription> tokens = Wrap_T_EnumDevice();
    if (tokens.empty()) {
        std::fprintf(stderr, "p11-token-setup: no token\n");
        return false;
    }
    // The default user PIN from the settings is verified here, and the same value is passed to
    // every later object call.
    t.pin = ByteArray(tok::settings::kDefaultUserPin);
    return check("open", T_OpenDevice(tokens[0], t.dev)) && check("verify PIN", T_VerifyPin(t.dev, t.pin));
}

// Reads one attribute, the modulus, and returns it big-endian. A failed read gives an empty array,
// which writeCert's 256-byte length test skips.
ByteArray modulusOf(Token& t, Handle key)
{
    UKeyObjectAttributeContainer attrs(1);
    attrs.getItem(0)->_attrType = kAttrModulus;
    if (!check("read modulus", T_ReadObjAttribute(t.dev, key, attrs, t.pin))) return ByteArray();
    ByteArray m = attrs.getItem(0)->_attrValue.toByteArray();
    return m.reverse();  // the token keeps it least significant byte first
}

// Builds an RSA public key from the modulus and the exponent 65537 through OpenSSL's parameter
// builder, then writes it as a PEM public key. Every object is freed on every path.
bool writePublicKey(const ByteArray& modulus, const std::string& path)
{
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.length()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    // ok is true only when the context exists and both fromdata steps succeed; only then is the
    // file opened.
    bool ok = ctx && EVP_PKEY_fromdata_init(ctx) == 1 &&
              EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) == 1;
    if (ok) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ok = f && PEM_write_PUBKEY(f, pkey) == 1;
        if (f) std::fclose(f);
    }
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
    return ok;
}

// Steps in order: create a container named "p11-<label>", take an idle key-pair object, generate
// into it, record it as the container's RSA signing object, write the ID and label, then export
// the public key. The first failure returns false, and earlier steps are not undone.
bool makeKey(Token& t, int algType, unsigned char id, const char* label, const std::string& pem)
{
    ContainerInfo container;
    const std::string name = std::string("p11-") + label;
    Handle key;
    if (!check("create container", T_CreateContainer(t.dev, ByteArray(name.c_str()), container)) ||
        !check("idle key pair", T_GetIdleObject(t.dev, kKeyPairType, key, t.pin)) ||
        !check("generate", T_GenKeyPair(t.dev, key, algType, t.pin)))
        return false;
    container._hSignObj = key;
    container._soType = ContainerInfo::SO_TYPE_RSA;
    UKeyObjectAttributeContainer attrs(2);
    attrs.getItem(0)->_attrType = kAttrId;
    // ByteArray(value, count): ID 0x01 becomes twenty bytes of 01.
    attrs.getItem(0)->_attrValue.append(ByteArray(id, 20));
    attrs.getItem(1)->_attrType = kAttrLabel;
    attrs.getItem(1)->_attrValue.append(ByteArray(label));
    return check("record container", T_UpdateContainerInfo(t.dev, container)) &&
           check("write attributes", T_UpdateObjAttribute(t.dev, key, attrs, t.pin)) &&
           writePublicKey(modulusOf(t, key), pem);
}

// Reads the whole file and lists up to 16 key pairs. The certificate goes to the first pair whose
// modulus is 256 bytes. An empty or unreadable file fails before the token is asked anything.
bool writeCert(Token& t, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> der{std::istreambuf_iterator<char>(in), {}};
    Handle keys[16];
    // count is in and out: the capacity of keys on entry, the number found on return.
    unsigned count = 16;
    if (der.empty() || !check("list key pairs", T_EnumObject(t.dev, kKeyPairType, keys, count)))
        return false;
    for (unsigned i = 0; i < count; ++i) {
        // 256 bytes is 2048 bits. The 1024-bit pair (128 bytes) and a failed read (0 bytes) are
        // passed over.
        if (modulusOf(t, keys[i]).length() != 256) continue;
        const ByteArray cert(der.data(), static_cast<unsigned>(der.size()));
        return check("write certificate", T_WriteCert(t.dev, keys[i], cert, t.pin));
    }
    std::fprintf(stderr, "p11-token-setup: no RSA-2048 key pair\n");
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Arguments are checked before the token is opened. Past this test, any verb other than "keys"
    // is "cert".
    if (argc != 3 || (std::strcmp(argv[1], "keys") != 0 && std::strcmp(argv[1], "cert") != 0)) {
        std::fprintf(stderr, "usage: p11-token-setup keys OUTDIR | cert FILE\n");
        return 2;
    }
    Token t;
    bool ok = open(t);
    if (ok && std::strcmp(argv[1], "keys") == 0) {
        const std::string dir = argv[2];
        ok = makeKey(t, kAlgRsa2048, 0x01, "Signing key", dir + "/rsa2048.pub.pem") &&
             makeKey(t, kAlgRsa1024, 0x02, "Spare key", dir + "/rsa1024.pub.pem");
    } else if (ok) {
        ok = writeCert(t, argv[2]);
    }
    // The device is closed only if open got a handle, and the PIN is cleared on every outcome.
    if (t.dev.isValid()) (void)T_CloseDevice(t.dev);
    t.pin.clearPin();
    return ok ? 0 : 1;
}
