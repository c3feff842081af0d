// SPDX-License-Identifier: Apache-2.0
// Utility layer: library-style SM3 and its digest descriptor, over the same
// compression core as the plain SM3.
#include "utility/crypto/sm/sm3_lib.h"

#include <cstdlib>
#include <cstring>

#include "utility/crypto/sm/sm3_core.h"
#include "utility/secure/secure_wipe.h"

// Value-initialises every field, so total, state and buffer all start at zero; mbedtls_sm3_starts
// must still load the initial value before any update.
void mbedtls_sm3_init(mbedtls_sm3_context* ctx) { *ctx = mbedtls_sm3_context{}; }

void mbedtls_sm3_free(mbedtls_sm3_context* ctx)
{
    if (ctx != nullptr) tok::secure_wipe(ctx, sizeof *ctx);
}

// A whole-struct copy, so the clone carries the pending buffer and byte count and can be finished
// independently of src.
void mbedtls_sm3_clone(mbedtls_sm3_context* dst, const mbedtls_sm3_context* src) { *dst = *src; }

void mbedtls_sm3_starts(mbedtls_sm3_context* ctx)
{
    ctx->total[0] = 0;
    ctx->total[1] = 0;
    std::memcpy(ctx->state, tok::sm::kSm3Iv, sizeof ctx->state);
}

// Only the chaining words change; total and buffer are untouched, so the final padding counts only
// bytes that went through mbedtls_sm3_update.
void mbedtls_sm3_process(mbedtls_sm3_context* ctx, const unsigned char block[64])
{
    tok::sm::sm3Compress(ctx->state, block, 1);
}

void mbedtls_sm3_update(mbedtls_sm3_context* ctx, const unsigned char* data, std::size_t length)
{
    // Rebuilds the 64-bit byte count. Because every full block gets compressed, its low six bits
    // are the bytes pending in buffer: after 100 bytes, 100 & 63 = 36 are pending.
    const uint64_t before = (uint64_t(ctx->total[1]) << 32) | ctx->total[0];
    uint64_t blocks = 0;
    // The returned pending count and the block tally are not kept; the next call derives both from
    // total again.
    tok::sm::sm3Absorb(ctx->state, ctx->buffer, before & 63, data, length, &blocks);
    const uint64_t total = before + length;
    ctx->total[0] = static_cast<uint32_t>(total);
    ctx->total[1] = static_cast<uint32_t>(total >> 32);
}

void mbedtls_sm3_finish(mbedtls_sm3_context* ctx, unsigned char out[32])
{
    const uint64_t total = (uint64_t(ctx->total[1]) << 32) | ctx->total[0];
    // Pending bytes come from the count's low six bits and the bit length from a shift by 3: 100
    // bytes give 36 pending and 800 bits.
    tok::sm::sm3Finish(ctx->state, ctx->buffer, total & 63, total << 3, out);
}

void mbedtls_sm3(const unsigned char* data, std::size_t length, unsigned char out[32])
{
    // The context lives on the stack and is wiped by mbedtls_sm3_free before returning.
    mbedtls_sm3_context ctx;
    mbedtls_sm3_init(&ctx);
    mbedtls_sm3_starts(&ctx);
    mbedtls_sm3_update(&ctx, data, length);
    mbedtls_sm3_finish(&ctx, out);
    mbedtls_sm3_free(&ctx);
}

namespace {

// Every void* handed to the descriptor's functions is taken to be an mbedtls_sm3_context, as made
// by sm3_ctx_alloc.
mbedtls_sm3_context* asCtx(void* ctx) { return static_cast<mbedtls_sm3_context*>(ctx); }

// The wrappers fit the void SM3 functions into the descriptor's int-returning slots and return 0
// each time.
int sm3_starts_wrap(void* ctx)
{
    mbedtls_sm3_starts(asCtx(ctx));
    return 0;
}

int sm3_update_wrap(void* ctx, const unsigned char* input, std::size_t ilen)
{
    mbedtls_sm3_update(asCtx(ctx), input, ilen);
    return 0;
}

int sm3_finish_wrap(void* ctx, unsigned char* output)
{
    mbedtls_sm3_finish(asCtx(ctx), output);
    return 0;
}

int sm3_digest_wrap(const unsigned char* input, std::size_t ilen, unsigned char* output)
{
    mbedtls_sm3(input, ilen, output);
    return 0;
}

void* sm3_ctx_alloc()
{
    // Returns null to the caller when the allocation fails; otherwise the context is initialised
    // before use.
    void* ctx = std::calloc(1, sizeof(mbedtls_sm3_context));
    if (ctx != nullptr) mbedtls_sm3_init(asCtx(ctx));
    return ctx;
}

void sm3_ctx_free(void* ctx)
{
    // The context is wiped before its memory is released.
    mbedtls_sm3_free(asCtx(ctx));
    std::free(ctx);
}

void sm3_clone_wrap(void* dst, const void* src)
{
    mbedtls_sm3_clone(asCtx(dst), static_cast<const mbedtls_sm3_context*>(src));
}

int sm3_process_wrap(void* ctx, const unsigned char* input)
{
    mbedtls_sm3_process(asCtx(ctx), input);
    return 0;
}

}  // namespace

// Positional initialiser: the order must match sm3_md_info_t, with name, type, 32-byte digest,
// 64-byte block, then the functions in declared order.
const sm3_md_info_t mbedtls_sm3_info = {
    "SM3",           SM3_MD_TYPE,    32,           64,           sm3_starts_wrap,
    sm3_update_wrap, sm3_finish_wrap, sm3_digest_wrap, sm3_ctx_alloc, sm3_ctx_free,
    sm3_clone_wrap,  sm3_process_wrap,
};
