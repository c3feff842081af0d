// SPDX-License-Identifier: Apache-2.0
// Utility layer, pop-up channel: the message cipher (see popup_cipher.h).
#include "utility/popup/popup_cipher.h"

#include <algorithm>
#include <cstring>

#include "tok_settings.h"
#include "utility/popup/popup_protocol.h"
#include "utility/crypto/sm/sm4.h"
#include "utility/secure/secure_wipe.h"

namespace {

constexpr int kBlock = 16;

}  // namespace

int GetSM4Key(unsigned char* key)
{
    if (!key) return -1;
    // Copies the whole configured key, so the caller's buffer must hold sizeof(kFifoKey) bytes.
    std::memcpy(key, tok::settings::kFifoKey, sizeof(tok::settings::kFifoKey));
    return 0;
}

int msg_Encrypt(unsigned char* out, int* outLen, const unsigned char* in, int len)
{
    if (!out || !outLen || (!in && len != 0) || len < 0 || len > popup::MAX_PLAIN_LENGTH)
        return -1;
    // pad is always 1..16: len 20 gives pad 12 and total 32; len 32 gives pad 16 and total 48, a
    // full extra block.
    const int pad = kBlock - (len % kBlock);
    const int total = len + pad;
    // memmove, since out may overlap in.
    if (len > 0) std::memmove(out, in, static_cast<std::size_t>(len));
    std::fill(out + len, out + total, static_cast<unsigned char>(pad));

    unsigned char key[16];
    GetSM4Key(key);
    SM4_CTX ctx;
    sm4_setkey_enc(&ctx, key);
    // Encrypts in place over the padded buffer.
    const int rc = sm4_crypt_ecb(&ctx, SM4_ENCRYPT, total, out, out);
    tok::secure_wipe(&ctx, sizeof(ctx));
    tok::secure_wipe(key, sizeof(key));
    if (rc != 0) {
        tok::secure_wipe(out, static_cast<std::size_t>(total));
        return -1;
    }
    *outLen = total;
    return 0;
}

int msg_Decrypt(const unsigned char* in, int len, unsigned char* out, int* outLen)
{
    if (!in || !out || !outLen || len <= 0 || len % kBlock != 0) {
        if (outLen) *outLen = 0;
        return -1;
    }
    unsigned char key[16];
    GetSM4Key(key);
    SM4_CTX ctx;
    sm4_setkey_dec(&ctx, key);
    const int rc = sm4_crypt_ecb(&ctx, SM4_DECRYPT, len, in, out);
    tok::secure_wipe(&ctx, sizeof(ctx));
    tok::secure_wipe(key, sizeof(key));

    // The last plain byte gives the pad count; when decryption fails, pad 0 sends it down the
    // reject path.
    const int pad = rc == 0 ? out[len - 1] : 0;
    if (pad < 1 || pad > kBlock) {
        tok::secure_wipe(out, static_cast<std::size_t>(len));
        *outLen = 0;
        return -1;
    }
    // The padding carried no secret, but leave nothing of it behind the text.
    tok::secure_wipe(out + len - pad, static_cast<std::size_t>(pad));
    *outLen = len - pad;
    return 0;
}
