// SPDX-License-Identifier: Apache-2.0
// SKF objects: RSA and SM2 signature checks in software.
#include <cstring>

#include "skf/objects/CDeviceObj.h"
#include "skf/objects/SkfBlobs.h"
#include "skf/objects/SkfCommon.h"
#include "skf/objects/SkfDigestInfo.h"
#include "utility/crypto/facade/crypto_facade.h"
#include "utility/crypto/rsa/rsa_calc.h"
#include "utility/crypto/sm/sm2_bytes.h"

using namespace skfobj;

namespace {

// PKCS#1 v1.5 type-1 padding requires at least 8 FF bytes between 00 01 and the 00 separator.
constexpr unsigned int kMinPaddingFF = 8;

// The hash the whole block 00 01 FF..FF 00 DigestInfo || H names, and H;
// null when the block is not such a block.
const DigestInfoPrefix* openPkcs1Block(const ByteArray& block, ByteArray& hash)
{
    // For each prefix, t is the DigestInfo length, and the separator must sit just before it;
    // example: n 256 with t 51 (a 19-byte prefix and a 32-byte hash) puts sep at 204 and FF bytes
    // at 2 to 203.
    const unsigned int n = block.length();
    const unsigned char* b = block.data();
    size_t count = 0;
    const DigestInfoPrefix* prefixes = digestInfoPrefixes(count);
    for (size_t i = 0; i < count; ++i) {
        const DigestInfoPrefix& p = prefixes[i];
        const unsigned int t = p.prefixLength + p.hashLength;
        if (n < t + 3 + kMinPaddingFF) continue;
        const unsigned int sep = n - t - 1;
        if (b[0] != 0x00 || b[1] != 0x01 || b[sep] != 0x00) continue;
        bool ff = true;
        for (unsigned int j = 2; j < sep && ff; ++j) ff = b[j] == 0xFF;
        if (!ff || std::memcmp(b + sep + 1, p.prefix, p.prefixLength) != 0) continue;
        hash = ByteArray(b + n - p.hashLength, p.hashLength);
        // The first prefix whose layout matches wins; hash is the block's last hashLength bytes.
        return &p;
    }
    return nullptr;
}

// MD5 uses CalcMd5 with its own output; the other algorithms share a 64-byte buffer returned as
// its bytes.
ByteArray softDigest(int tokenAlg, const unsigned char* data, unsigned int len)
{
    const ByteArray in(data, len);
    ByteArrayBuffer out(64);
    ByteArray md5;
    switch (tokenAlg) {
    case ALG_MD5: (void)CalcMd5(md5, in, len); return md5;
    case ALG_SHA1: (void)CalcSha1(out, in); break;
    case ALG_SHA256: (void)CalcSha256(out, in); break;
    case ALG_SHA384: (void)CalcSha384(out, in); break;
    case ALG_SHA512: (void)CalcSha512(out, in); break;
    default: break;
    }
    return out.toByteArray();
}

}  // namespace

ULONG CDeviceObj::RSAVerify(RSAPUBLICKEYBLOB* pub, unsigned char* data, unsigned int dataLen,
                            unsigned char* sig, unsigned int sigLen)
{
    // Only SGD_RSA keys of 1024 or 2048 bits are checked.
    if (pub->AlgID != SGD_RSA || (pub->BitLen != 1024 && pub->BitLen != 2048))
        return SAR_INDATAERR;
    const unsigned int n = pub->BitLen / 8;
    ByteArray modulus;
    if (!rsaBlobModulus(*pub, modulus)) return SAR_INDATAERR;
    // A shorter signature is the same number without its leading zero bytes.
    if (sigLen == 0) return SAR_FAIL;
    // Example: n 128 and sigLen 127 give one zero byte followed by the 127 signature bytes.
    const unsigned int taken = sigLen < n ? sigLen : n;
    ByteArray signature(static_cast<unsigned char>(0), n - taken);
    signature.append(sig, taken);

    // The raw operation takes its numbers least significant byte first.
    modulus.reverse();
    // The signature, modulus and exponent are all reversed into the least-significant-first order
    // RSA_PublicKeyCalc takes; the block is reversed back afterwards.
    signature.reverse();
    ByteArray exponent(pub->PublicExponent, MAX_RSA_EXPONENT_LEN);
    exponent.reverse();
    RSA_PUBLIC_PARAM key{pub->BitLen, modulus.data(), exponent.data()};
    ByteArray block(static_cast<unsigned char>(0), n);
    unsigned int blockLen = n;
    // The recovered block must be exactly n bytes, or openPkcs1Block's offsets would not apply.
    if (RSA_PublicKeyCalc(&key, signature.data(), n, block.data(), &blockLen) != 0 ||
        blockLen != n)
        return SAR_FAIL;
    block.reverse();

    ByteArray hash;
    const DigestInfoPrefix* p = openPkcs1Block(block, hash);
    if (p == nullptr) return SAR_FAIL;
    // The data is hashed with the algorithm the block's prefix names, and the result must equal
    // the embedded hash.
    return softDigest(p->tokenAlg, data, dataLen) == hash ? SAR_OK : SAR_FAIL;
}

ULONG CDeviceObj::ECCVerify(ECCPUBLICKEYBLOB* pub, unsigned char* data, unsigned int dataLen,
                            ECCSIGNATUREBLOB* sig)
{
    unsigned char point[65], rs[64];
    // Only the last 32 bytes of each coordinate field and of r and s are used.
    eccBlobPoint(*pub, point);
    std::memcpy(rs, sig->r + 32, 32);
    std::memcpy(rs + 32, sig->s + 32, 32);
    // The message itself is passed, with the default SM2 user ID, so the caller supplies data
    // rather than a precomputed digest.
    const int rc = SM2_VerifyMessage(point, reinterpret_cast<const unsigned char*>(SM2_DEFAULT_USER_ID),
                                     SM2_DEFAULT_USER_ID_LENGTH, data, dataLen, rs);
    return rc == 0 ? SAR_OK : SAR_FAIL;
}
