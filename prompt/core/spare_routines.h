// SPDX-License-Identifier: Apache-2.0
// Pop-up program: routines it carries that no request uses: SHA-1 (the
// RFC 3174 reference form), Base64, a JSON member probe, an SM3 digest over
// a fixed prefix, hex text, a silent log and the message cipher under a
// caller's key. Kept small and tested so nothing carried is broken.
#pragma once

#include <cstdint>

namespace tokprompt {

/// RFC 3174 context: five chaining words, the bit count in two words, the
/// 64-byte block and its index, and the computed and corrupted flags.
struct SHA1Context {
    std::uint32_t Intermediate_Hash[5];
    std::uint32_t Length_Low;
    std::uint32_t Length_High;
    std::int16_t Message_Block_Index;
    std::uint8_t Message_Block[64];
    int Computed;
    int Corrupted;
};

int SHA1Reset(SHA1Context* context);
int SHA1Input(SHA1Context* context, const std::uint8_t* data, unsigned length);
int SHA1Result(SHA1Context* context, std::uint8_t digest[20]);
void SHA1PadMessage(SHA1Context* context);
void SHA1ProcessMessageBlock(SHA1Context* context);
/// The 20-byte digest of length bytes.
void SHA1(const unsigned char* data, unsigned length, unsigned char digest[20]);

/// Standard alphabet with "=" padding; NUL-terminated; the number of
/// characters written. A negative length: data is a NUL-terminated text.
int base64_encode(const unsigned char* data, int length, char* text);
/// Skips blanks, tabs, CR and LF, stops at NUL; the bytes decoded less one
/// per "=", or -1 at any other character. Negative length: NUL-terminated.
int base64_decode(const char* text, int length, unsigned char* data);

/// Parses text as JSON and looks up the member "FunName": -1 when the text
/// does not parse, else 0. Writes nothing.
int Transform(const char* text, int length, char* out);

/// SM3 over a fixed 32-byte prefix followed by the data; -1 for a null
/// pointer, else 0.
int SM2_Get(const unsigned char* data, int length, unsigned char digest[32]);

/// Upper-case hex, two characters per byte, NUL-terminated.
void byte2String(const unsigned char* data, int length, char* text);

/// Does nothing: the program keeps no log.
void WriteLog(const char* format, ...);

/// msg_Encrypt with the caller's 16-byte key instead of the FIFO key.
int msg_EncryptPin(unsigned char* out, int* outLength, const unsigned char* key,
                   const unsigned char* in, int length);

}  // namespace tokprompt
