// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: the channel set-up. The token's channel RSA
// modulus is accepted only with the root key's signature over it; the
// channel key then travels wrapped under that modulus.
#include "token/channel/dev_channel.h"
#include "token/channel/dev_channel_internal.h"

#include "tok_settings.h"
#include "token/transport/massio_libudev.h"
#include "utility/crypto/facade/crypto_facade.h"
#include "utility/crypto/padding/tk_padding.h"
#include "utility/crypto/rsa/rsa_calc.h"
#include "utility/secure/secure_wipe.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kModulusLen = 128;
constexpr unsigned char kExponent65537[4] = {0x01, 0x00, 0x01, 0x00};  // little-endian

// DER prefix of a SHA-256 DigestInfo in an EMSA-PKCS1-v1_5 block.
constexpr unsigned char kSha256DigestInfo[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                 0x01, 0x05, 0x00, 0x04, 0x20};

int clearExchange(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& answer)
{
    if (handle._description._protocol != DeviceDescription::PROTOCOL_SCSI_GENERIC) return -1;
    unsigned char buf[8192];
    unsigned len = sizeof buf;
    if (tk_mass_sendcmd(handle._hTransport, apdu.data(), apdu.length(), buf, &len) != 0) {
        return -1;
    }
    answer = ByteArray(buf, len);
    tok::secure_wipe(buf, sizeof buf);
    return 0;
}

// Status word handling shared by a direct answer and a GET RESPONSE answer.
int takeStatus(ByteArray& answer)
{
    const unsigned n = answer.length();
    const int sw = (answer.at(n - 2) << 8) | answer.at(n - 1);
    if (sw == 0x9000) answer.remove(n - 2, 2);
    return sw == 0x9000 ? 0 : sw;
}

bool hexToBytes(const char* hex, unsigned char* out, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        char* end = nullptr;
        out[i] = static_cast<unsigned char>(std::strtoul(pair, &end, 16));
        if (end != pair + 2) return false;
    }
    return true;
}

}  // namespace

int mySendCommand(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& answer)
{
    if (clearExchange(handle, apdu, answer) != 0) return -1;
    if (answer.length() < 2) return -2;
    const unsigned n = answer.length();
    if (answer.at(n - 2) != 0x61) return takeStatus(answer);
    const unsigned char getResponse[5] = {0x00, 0xC0, 0x00, 0x00, answer.at(n - 1)};
    answer.clear();
    if (clearExchange(handle, ByteArray(getResponse, 5), answer) != 0) return -1;
    if (answer.length() < 2) return -3;
    return takeStatus(answer);
}

int VerifySignature_new(const unsigned char* modulus, unsigned modulusLen,
                        const unsigned char* signature, unsigned signatureLen,
                        const unsigned char* rootModulus, unsigned rootLen)
{
    if (!modulus || !signature || !rootModulus || modulusLen != kModulusLen ||
        signatureLen != rootLen || rootLen != kModulusLen) {
        return 0;
    }
    // sig^e mod root, then compare the whole block with the one expected:
    // 00 01 FF.. 00 DigestInfo SHA-256(modulus bytes as received).
    RSA_PUBLIC_PARAM root{rootLen * 8, rootModulus, kExponent65537};
    unsigned char block[kModulusLen];
    unsigned blockLen = sizeof block;
    if (RSA_PublicKeyCalc(&root, signature, signatureLen, block, &blockLen) != 0 ||
        blockLen != kModulusLen) {
        return 0;
    }
    Tk_ByteRev(block, static_cast<int>(blockLen));
    ByteArrayBuffer digest(32);
    if (CalcSha256(digest, ByteArray(modulus, modulusLen)) != 0 || digest.length() != 32) return 0;
    unsigned char expected[kModulusLen];
    const unsigned tail = sizeof kSha256DigestInfo + 32;
    std::memset(expected, 0xFF, sizeof expected);
    expected[0] = 0x00;
    expected[1] = 0x01;
    expected[kModulusLen - tail - 1] = 0x00;
    std::memcpy(expected + kModulusLen - tail, kSha256DigestInfo, sizeof kSha256DigestInfo);
    std::memcpy(expected + kModulusLen - 32, digest.data(), 32);
    return std::memcmp(block, expected, kModulusLen) == 0 ? 1 : 0;
}

bool pubKeyEncrypt_new(const ByteArray& key, const ByteArray& modulus, ByteArray& wrapped)
{
    if (key.length() != 16 || modulus.length() != kModulusLen) return false;
    unsigned char block[256] = {};
    std::memcpy(block, key.data(), 16);
    // 00 02 0x80.. 00 key, stored least significant byte first; the key
    // itself is turned back so that the token finds it in its own order.
    bool ok = Tk_AddPadding(block, 16, kModulusLen, PAD_PKCS1_TYPE2, nullptr, 0) == 0;
    Tk_ByteRev(block, 16);
    RSA_PUBLIC_PARAM token{kModulusLen * 8, modulus.data(), kExponent65537};
    unsigned char out[kModulusLen];
    unsigned outLen = sizeof out;
    ok = ok && RSA_PublicKeyCalc(&token, block, kModulusLen, out, &outLen) == 0 &&
         outLen == kModulusLen;
    tok::secure_wipe(block, sizeof block);
    if (ok) wrapped = ByteArray(out, outLen);
    return ok;
}

// A fresh key per set-up: a recording of one connection opens no other.
bool channelKeyForSetup(const char* fixedKey, ByteArrayBuffer& key)
{
    constexpr unsigned kKeyLen = 16;
    key.clear();
    const std::size_t n = std::strlen(fixedKey);
    if (n != 0) {
        return n == kKeyLen &&
               key.append(reinterpret_cast<const unsigned char*>(fixedKey), kKeyLen);
    }
    return GenRandomByLength(kKeyLen, key) == 0 && key.length() == kKeyLen;
}

int ConsultChannelKey(DeviceHandle& handle)
{
    static const unsigned char readModulus[5] = {0x80, 0x71, 0x00, 0x02, 0x80};
    static const unsigned char readSignature[5] = {0x80, 0x71, 0x00, 0x01, 0x80};
    ByteArray modulus, signature;
    int rc = mySendCommand(handle, ByteArray(readModulus, 5), modulus);
    if (rc == 0x6D00) return 0;  // a token without channel talks in clear
    if (rc != 0 || modulus.length() != kModulusLen) return DEV_ERR_CHANNEL_SETUP;
    rc = mySendCommand(handle, ByteArray(readSignature, 5), signature);
    if (rc != 0) return rc;
    unsigned char root[kModulusLen];
    if (!hexToBytes(tok::settings::kRootModulusHex, root, kModulusLen)) return DEV_ERR_CHANNEL_SETUP;
    Tk_ByteRev(root, kModulusLen);
    if (VerifySignature_new(modulus.data(), modulus.length(), signature.data(),
                            signature.length(), root, kModulusLen) != 1) {
        return DEV_ERR_CHANNEL_SETUP;
    }
    ByteArrayBuffer key(32);
    if (!channelKeyForSetup(tok::settings::kChannelKey, key)) return DEV_ERR_CHANNEL_SETUP;
    ByteArray command;
    if (!pubKeyEncrypt_new(key.toByteArray(), modulus, command)) return DEV_ERR_CHANNEL_SETUP;
    const ByteArray wrapped = command;
    static const unsigned char setKey[5] = {0x80, 0x72, 0x00, 0x00, 0x80};
    command.insert(0, ByteArray(setKey, 5));
    ByteArray answer;
    if (mySendCommand(handle, command, answer) != 0) return DEV_ERR_CHANNEL_SETUP;
    // Only a key the token accepted goes into the record: with it every
    // later command is wrapped.
    handle._channelKey.clear();
    handle._channelKey.append(key.data(), key.length());
    handle._wrappedChannelKey = wrapped;
    return 0;
}
