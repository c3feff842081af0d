// SPDX-License-Identifier: Apache-2.0
// Scripted pop-up responder: libcrypto cipher and RSA (popup_ossl.h).
#include "sim/popup/popup_ossl.h"

#include <algorithm>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include "tok_settings.h"

namespace popsim {

namespace {

// Runs SM4-ECB under the FIFO key with padding switched off, so in must already be a whole number
// of 16-byte blocks. out is sized with one spare block for the cipher's output, then cut to what
// Update and Final wrote, or emptied on any failure.
bool sm4Ecb(const Bytes& in, Bytes& out, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    out.assign(in.size() + 16, 0);
    int n1 = 0;
    int n2 = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_sm4_ecb(), nullptr, tok::settings::kFifoKey, nullptr,
                                encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(ok ? static_cast<size_t>(n1 + n2) : 0);
    return ok;
}

}  // namespace

Bytes channelEncrypt(const Bytes& plain)
{
    Bytes padded(plain);
    // pad is always 1 to 16: a 5-byte message gets 11 bytes of value 11, and a 16-byte message
    // gets a whole extra block of sixteen 16s.
    const size_t pad = 16 - plain.size() % 16;
    padded.insert(padded.end(), pad, static_cast<unsigned char>(pad));
    Bytes out;
    // On a cipher failure sm4Ecb leaves out empty, so an empty vector is returned.
    sm4Ecb(padded, out, true);
    return out;
}

bool channelDecrypt(const Bytes& cipher, Bytes& plain)
{
    plain.clear();
    // The size checks keep ragged input away from the unpadded cipher and leave at least one byte
    // for plain.back() below.
    if (cipher.empty() || cipher.size() % 16 != 0 || !sm4Ecb(cipher, plain, false)) return false;
    const size_t pad = plain.back();
    if (pad > plain.size()) {
        plain.clear();
        return false;
    }
    plain.resize(plain.size() - pad);
    return true;
}

bool buildTransportBlock(const Bytes& protection, const std::string& pin, Bytes& block)
{
    block.clear();
    // 144 is the 16-byte nonce plus the 128-byte modulus. The block spends 3 bytes on 00 02 and
    // the separator, so M may take 125. A 6-digit PIN gives M of 23 bytes and 102 filler bytes.
    if (protection.size() != 144 || 17 + pin.size() > 125) return false;
    // Big-endian block 00 02 80..80 00 reverse(M), M = nonce || L || PIN;
    // in the little-endian form the pop-up sends, M reads forwards.
    Bytes message(protection.begin(), protection.begin() + 16);
    message.push_back(static_cast<unsigned char>(pin.size()));
    message.insert(message.end(), pin.begin(), pin.end());
    Bytes be(128, 0x80);
    be[0] = 0x00;
    be[1] = 0x02;
    be[128 - message.size() - 1] = 0x00;
    std::reverse_copy(message.begin(), message.end(), be.end() - message.size());

    // The modulus arrives least significant byte first; reversing it gives BN_bin2bn the
    // big-endian order it reads.
    Bytes modulus(protection.begin() + 16, protection.end());
    std::reverse(modulus.begin(), modulus.end());
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* n = BN_bin2bn(modulus.data(), 128, nullptr);
    BIGNUM* m = BN_bin2bn(be.data(), 128, nullptr);
    BIGNUM* e = BN_new();
    BIGNUM* c = BN_new();
    // Raw RSA needs 0 < n and m < n. A failed allocation also fails here, and the frees below run
    // either way.
    bool ok = ctx && n && m && e && c && BN_set_word(e, 65537) == 1 && !BN_is_zero(n) &&
              BN_cmp(m, n) < 0 && BN_mod_exp(c, m, e, n, ctx) == 1;
    if (ok) {
        block.assign(128, 0);
        // bn2binpad left-pads the result to exactly 128 bytes; the reverse turns it into the
        // little-endian form the pop-up sends.
        ok = BN_bn2binpad(c, block.data(), 128) == 128;
        std::reverse(block.begin(), block.end());
    }
    if (!ok) block.clear();
    // m holds the PIN, so it is cleared as it is freed, and be and message are wiped as well.
    BN_clear_free(m);
    BN_free(n);
    BN_free(e);
    BN_free(c);
    BN_CTX_free(ctx);
    std::fill(be.begin(), be.end(), 0);
    std::fill(message.begin(), message.end(), 0);
    return ok;
}

}  // namespace popsim
