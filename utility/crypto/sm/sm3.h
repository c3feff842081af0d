// SPDX-License-Identifier: Apache-2.0
// Utility layer: the SM3 digest (GB/T 32905) with a caller-owned context.
// Used by the facade, the software hash objects and the SM2 digests. The
// library-style interface in sm3_lib.h runs on the same compression core.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned int SM3_DIGEST_LENGTH = 32;
constexpr unsigned int SM3_BLOCK_LENGTH = 64;

/// SM3 state between calls. SM3_HASH_INIT starts it.
struct _SM3_CTX {
    unsigned char buffer[64];   ///< input not yet compressed
    uint32_t bufferedLength;    ///< 0..63 between calls
    uint64_t blockCount;        ///< 64-byte blocks compressed so far
    uint32_t state[8];          ///< chaining words
};

/// Starts a digest.
void SM3_HASH_INIT(_SM3_CTX* ctx);
/// Absorbs length bytes (data may be null when length is 0).
void SM3_HASH_UPDATE(_SM3_CTX* ctx, const unsigned char* data, std::size_t length);
/// Writes the 32-byte digest. The context must be started again before reuse.
void SM3_HASH_FINAL(unsigned char out[32], _SM3_CTX* ctx);
/// Exports the chaining words (32 big-endian bytes), the buffered bytes and
/// their count, and the number of bits compressed so far. Any output pointer
/// may be null.
void SM3_HASH_GETSTATE(_SM3_CTX* ctx, unsigned char V[32], unsigned char* pending,
                       int* pendingLength, long long* bitCount);
/// The compression function on one block: updates ctx->state only.
void ProcessOneGroup(const unsigned char block[64], _SM3_CTX* ctx);
