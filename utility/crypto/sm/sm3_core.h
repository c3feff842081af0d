// SPDX-License-Identifier: Apache-2.0
// Utility layer (internal to the SM code): the one SM3 compression function
// and initial value, shared by the plain and the library-style SM3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tok::sm {

/// The SM3 initial value.
extern const uint32_t kSm3Iv[8];

/// Compresses blocks consecutive 64-byte blocks of data into state.
void sm3Compress(uint32_t state[8], const unsigned char* data, std::size_t blocks);

/// Absorbs length bytes into a 64-byte buffer holding fill pending bytes,
/// compressing every full block. Returns the new pending count (0..63) and
/// adds the number of compressed blocks to *blocks.
std::size_t sm3Absorb(uint32_t state[8], unsigned char buffer[64], std::size_t fill,
                      const unsigned char* data, std::size_t length, uint64_t* blocks);

/// Pads the fill pending bytes with the total bit length, compresses the
/// final block(s) and writes the digest.
void sm3Finish(uint32_t state[8], const unsigned char* pending, std::size_t fill, uint64_t bits,
               unsigned char out[32]);

/// Writes the eight chaining words as 32 big-endian bytes.
void sm3StoreState(const uint32_t state[8], unsigned char out[32]);

}  // namespace tok::sm
