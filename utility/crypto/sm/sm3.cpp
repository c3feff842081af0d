// SPDX-License-Identifier: Apache-2.0
// Utility layer: the SM3 context functions used across the system, over the
// shared compression core. Bit counts are kept in 64 bits.
#include "utility/crypto/sm/sm3.h"

#include <cstring>

#include "utility/crypto/sm/sm3_core.h"

void SM3_HASH_INIT(_SM3_CTX* ctx)
{
    // Each digest starts from the SM3 initial value, with no buffered bytes and no compressed
    // blocks.
    std::memcpy(ctx->state, tok::sm::kSm3Iv, sizeof ctx->state);
    ctx->bufferedLength = 0;
    ctx->blockCount = 0;
}

void SM3_HASH_UPDATE(_SM3_CTX* ctx, const unsigned char* data, std::size_t length)
{
    // sm3Absorb returns 0..63 bytes still buffered, so the narrowing cast loses nothing.
    ctx->bufferedLength = static_cast<uint32_t>(tok::sm::sm3Absorb(
        ctx->state, ctx->buffer, ctx->bufferedLength, data, length, &ctx->blockCount));
}

void SM3_HASH_FINAL(unsigned char out[32], _SM3_CTX* ctx)
{
    // Total message length in bits: 2 blocks plus 5 buffered bytes give (128 + 5) * 8 = 1064.
    const uint64_t bits = (ctx->blockCount * 64 + ctx->bufferedLength) * 8;
    tok::sm::sm3Finish(ctx->state, ctx->buffer, ctx->bufferedLength, bits, out);
}

void SM3_HASH_GETSTATE(_SM3_CTX* ctx, unsigned char V[32], unsigned char* pending,
                       int* pendingLength, long long* bitCount)
{
    if (V != nullptr) tok::sm::sm3StoreState(ctx->state, V);
    if (pending != nullptr) std::memcpy(pending, ctx->buffer, ctx->bufferedLength);
    if (pendingLength != nullptr) *pendingLength = static_cast<int>(ctx->bufferedLength);
    // Counts only compressed blocks; buffered bytes are reported through pendingLength and are not
    // in bitCount.
    if (bitCount != nullptr) *bitCount = static_cast<long long>(ctx->blockCount * 512);
}

void ProcessOneGroup(const unsigned char block[64], _SM3_CTX* ctx)
{
    // Only state changes; blockCount and the buffer stay as they were.
    tok::sm::sm3Compress(ctx->state, block, 1);
}
