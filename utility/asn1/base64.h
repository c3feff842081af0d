// SPDX-License-Identifier: Apache-2.0
// Utility layer: base64 text (RFC 4648 alphabet) with optional line
// wrapping. Both directions test every byte they write against the room
// the caller gave.
#pragma once

/// Encodes len bytes into out as zero-terminated text; a line feed follows
/// every lineLen (rounded down to a multiple of 4) characters when lineLen
/// is 4 or more, and ends a non-empty last line. 0, or -1 when out is too
/// small (out then holds no usable text).
int sc_base64_encode(const unsigned char* in, unsigned int len, unsigned char* out,
                     unsigned int outLen, unsigned int lineLen);

/// Decodes zero-terminated text into out, skipping carriage returns and line
/// feeds. The number of bytes written, or -1 for an invalid character, a
/// final group of a single character, or an output that is full.
int sc_base64_decode(const char* in, unsigned char* out, unsigned int outLen);
