// SPDX-License-Identifier: Apache-2.0
// SKF objects: signing with the container's keys on the token, plainly or
// with the transaction shown and confirmed on the token's own display.
#include <cstring>

#include "skf/objects/CContainerObj.h"
#include "skf/objects/SkfCommon.h"
#include "skf/objects/SkfPause.h"
#include "utility/crypto/facade/crypto_facade.h"

using namespace skfobj;

namespace {

// Charset codes passed to T_SetLanguageAndCharset before a display signature, chosen by the
// caller's utf8 flag.
constexpr int kCharsetUtf8 = 32;
constexpr int kCharsetGbk = 17;

// The digest of data with the hash a token algorithm type names.
ByteArray hostDigest(unsigned int algType, const unsigned char* data, unsigned int len)
{
    // Hashes on the host with the library routine that algType names. The SHA variants write into
    // a 64-byte buffer, while MD5 fills out directly and returns early.
    const ByteArray in(data, len);
    ByteArray out;
    ByteArrayBuffer digest(64);
    switch (algType) {
    case ALG_MD5: (void)CalcMd5(out, in, len); return out;
    case ALG_SHA1: (void)CalcSha1(digest, in); break;
    case ALG_SHA256: (void)CalcSha256(digest, in); break;
    case ALG_SHA384: (void)CalcSha384(digest, in); break;
    case ALG_SHA512: (void)CalcSha512(digest, in); break;
    default: break;
    }
    return digest.toByteArray();
}

// Maps the token's two cancel codes to the SKF cancel errors, so a refusal by key or by user stays
// distinct from a failure. Any other code becomes otherwise.
ULONG cancelCode(int token, ULONG otherwise)
{
    if (token == TOKEN_KEY_CANCEL) return SAR_KEY_CANCELLED;
    if (token == TOKEN_USER_CANCEL) return SAR_USER_CANCELLED;
    return otherwise;
}

}  // namespace

// Signs with the signing key, or with the exchange key when there is no signing key. With trade
// set, the token shows the data and the user confirms it. Otherwise data is hashed here when
// hostHash is set, or is passed on unchanged as a digest already made.
ULONG CContainerObj::RSASignData(bool trade, bool hostHash, bool utf8, unsigned int algType,
                                 unsigned char* data, unsigned int len, unsigned char* sig,
                                 unsigned int* sigLen, UKeyPin& pin)
{
    if (m_ctntype == CTN_TYPE_SM2) return SAR_FAIL;
    const Handle key = m_hSigKey.isValid() ? m_hSigKey : m_hExcKey;
    if (!key.isValid()) return SAR_KEYNOTFOUNTERR;

    // The signature length, so that a short buffer is refused before the
    // token signs (and before the user confirms anything on it).
    int cardAlg = 0;
    // The key id travels in the void* argument. The card answers with the key's RSA size, which
    // fixes the signature length: 128 bytes for 1024 bits, 256 for 2048.
    if (T_ControlDev(m_devHandle, CTRL_GET_SO_ALGORITHM, reinterpret_cast<void*>(static_cast<intptr_t>(key.getId())),
                     &cardAlg).code() != 0)
        return SAR_UNKNOWNERR;
    const unsigned int expected = cardAlg == CARD_ALG_RSA1024   ? 128
                                  : cardAlg == CARD_ALG_RSA2048 ? 256
                                                                : 0;
    if (expected == 0) return SAR_UNKNOWNERR;
    // A null sig is a length query, answered before the PIN or the display is used.
    if (sig == nullptr) {
        *sigLen = expected;
        return SAR_OK;
    }
    if (*sigLen < expected) return SAR_BUFFER_TOO_SMALL;

    ByteArrayBuffer out;
    UKeyError rc;
    if (trade) {
        // The display path accepts only SHA-1 and SHA-256. The token hashes the shown data itself,
        // so hostHash is ignored here.
        if (algType != ALG_SHA1 && algType != ALG_SHA256) return SAR_INVALIDPARAMERR;
        (void)T_SetLanguageAndCharset(m_devHandle, 0, utf8 ? kCharsetUtf8 : kCharsetGbk);
        rc = T_LcdSignature(m_devHandle, key, static_cast<int>(algType), pin, ByteArray(data, len),
                            out);
    } else {
        if (algType < ALG_MD5 || algType > ALG_SHA512) return SAR_INVALIDPARAMERR;
        const ByteArray digest = hostHash ? hostDigest(algType, data, len) : ByteArray(data, len);
        rc = T_Signature(m_devHandle, key, static_cast<int>(algType), pin, digest, out);
    }
    // Every token failure other than a cancel is reported as SAR_INVALIDPARAMERR.
    if (rc.code() != 0) return cancelCode(rc.code(), SAR_INVALIDPARAMERR);
    if (out.length() != expected) return SAR_FAIL;
    // Reversal to big-endian order: a token answer of 01 02 … 7F 80 lands in sig as 80 7F … 02 01.
    ByteArray be = out.toByteArray();
    be.reverse();  // the token answers least significant byte first
    std::memcpy(sig, be.data(), expected);
    *sigLen = expected;
    // Reset after each successful signature.
    m_keyFresh = 0;
    return SAR_OK;
}

ULONG CContainerObj::ECCSignData(bool trade, bool utf8, unsigned char* data, unsigned int len,
                                 ECCSIGNATUREBLOB* sig, UKeyPin& pin)
{
    // SM3 signing on the token. Unlike RSA there is no fallback to the exchange key and no length
    // query, because the blob has a fixed size.
    if (m_ctntype == CTN_TYPE_RSA) return SAR_FAIL;
    if (!m_hSigKey.isValid()) return SAR_KEYNOTFOUNTERR;
    ByteArrayBuffer out;
    UKeyError rc;
    if (trade) {
        (void)T_SetLanguageAndCharset(m_devHandle, 0, utf8 ? kCharsetUtf8 : kCharsetGbk);
        rc = T_LcdSignature(m_devHandle, m_hSigKey, ALG_SM3, pin, ByteArray(data, len), out);
        // Waits two seconds after a confirmed display signature before the result is returned.
        if (rc.code() == 0) tok::skf::pauseSeconds(2);
    } else {
        rc = T_Signature(m_devHandle, m_hSigKey, ALG_SM3, pin, ByteArray(data, len), out);
    }
    if (rc.code() != 0) return cancelCode(rc.code(), SAR_FAIL);
    if (out.length() != 64) return SAR_FAIL;
    // The 64-byte answer is r then s, 32 bytes each. Each is written right-aligned into the blob's
    // 64-byte fields, so their upper 32 bytes stay zero.
    std::memset(sig, 0, sizeof *sig);
    std::memcpy(sig->r + 32, out.data(), 32);
    std::memcpy(sig->s + 32, out.data() + 32, 32);
    m_keyFresh = 0;
    return SAR_OK;
}
