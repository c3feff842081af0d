// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM3 in the style of the elliptic-curve library's digests
// (context, start, update, finish, one-block process, one-shot) and its
// digest descriptor. Serves the SM2 routines; shares the compression core
// with sm3.h, so both give the same digests.
#pragma once

#include <cstddef>
#include <cstdint>

/// Digest type number of SM3 beside the library's own digest types.
constexpr int SM3_MD_TYPE = 10;

struct mbedtls_sm3_context {
    uint32_t total[2];          ///< bytes absorbed, low word first
    uint32_t state[8];          ///< chaining words
    unsigned char buffer[64];   ///< input not yet compressed
};

void mbedtls_sm3_init(mbedtls_sm3_context* ctx);
/// Wipes the context; null is ignored.
void mbedtls_sm3_free(mbedtls_sm3_context* ctx);
void mbedtls_sm3_clone(mbedtls_sm3_context* dst, const mbedtls_sm3_context* src);
void mbedtls_sm3_starts(mbedtls_sm3_context* ctx);
void mbedtls_sm3_update(mbedtls_sm3_context* ctx, const unsigned char* data, std::size_t length);
/// Compresses one 64-byte block into the state (no byte count change).
void mbedtls_sm3_process(mbedtls_sm3_context* ctx, const unsigned char block[64]);
void mbedtls_sm3_finish(mbedtls_sm3_context* ctx, unsigned char out[32]);
/// One-shot digest.
void mbedtls_sm3(const unsigned char* data, std::size_t length, unsigned char out[32]);

/// Digest descriptor: the SM3 entry points behind one record. The library's
/// generic digest lookup does not know type 10; callers reach SM3 directly.
struct sm3_md_info_t {
    const char* name;
    int type;
    unsigned char size;
    unsigned char block_size;
    int (*starts_func)(void* ctx);
    int (*update_func)(void* ctx, const unsigned char* input, std::size_t ilen);
    int (*finish_func)(void* ctx, unsigned char* output);
    int (*digest_func)(const unsigned char* input, std::size_t ilen, unsigned char* output);
    void* (*ctx_alloc_func)();
    void (*ctx_free_func)(void* ctx);
    void (*clone_func)(void* dst, const void* src);
    int (*process_func)(void* ctx, const unsigned char* input);
};

/// The descriptor: type 10, "SM3", 32-byte digest, 64-byte block.
extern const sm3_md_info_t mbedtls_sm3_info;
