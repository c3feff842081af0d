// SPDX-License-Identifier: Apache-2.0
// Pop-up program: routines no request uses (see spare_routines.h).
#include "prompt/core/spare_routines.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utility/crypto/sm/sm3.h"
#include "utility/crypto/sm/sm4.h"
#include "utility/popup/popup_protocol.h"
#include "utility/secure/secure_wipe.h"

namespace tokprompt {

namespace {

// Callers pass only 1, 5 and 30, so neither shift amount reaches 32.
std::uint32_t rotl(std::uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

// A character's offset in this alphabet is its 6-bit value, which base64_decode recovers with
// strchr.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The fixed prefix of SM2_Get: the SM2 curve's a coefficient (GM/T 0003).
const unsigned char kSm2Prefix[32] = {
    0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC};

}  // namespace

// Clears lengths, index and the Computed and Corrupted flags before loading the starting values; 1
// for a null context.
int SHA1Reset(SHA1Context* c)
{
    if (!c) return 1;
    std::memset(c, 0, sizeof *c);
    const std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(c->Intermediate_Hash, h, sizeof h);
    return 0;
}

void SHA1ProcessMessageBlock(SHA1Context* c)
{
    static const std::uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    std::uint32_t W[80];
    // Message bytes form the first 16 words big-endian; the other 64 come from the rotate-by-one
    // schedule.
    for (int t = 0; t < 16; ++t)
        W[t] = (std::uint32_t(c->Message_Block[t * 4]) << 24) |
               (std::uint32_t(c->Message_Block[t * 4 + 1]) << 16) |
               (std::uint32_t(c->Message_Block[t * 4 + 2]) << 8) | c->Message_Block[t * 4 + 3];
    for (int t = 16; t < 80; ++t) W[t] = rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
    std::uint32_t A = c->Intermediate_Hash[0], B = c->Intermediate_Hash[1],
                  C = c->Intermediate_Hash[2], D = c->Intermediate_Hash[3],
                  E = c->Intermediate_Hash[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f;
        // Rounds 0-19 choose, 40-59 take the majority, 20-39 and 60-79 use parity; K[t / 20] picks
        // each 20-round stage's constant.
        if (t < 20) f = (B & C) | (~B & D);
        else if (t < 40 || t >= 60) f = B ^ C ^ D;
        else f = (B & C) | (B & D) | (C & D);
        const std::uint32_t temp = rotl(A, 5) + f + E + W[t] + K[t / 20];
        E = D;
        D = C;
        C = rotl(B, 30);
        B = A;
        A = temp;
    }
    c->Intermediate_Hash[0] += A;
    c->Intermediate_Hash[1] += B;
    c->Intermediate_Hash[2] += C;
    c->Intermediate_Hash[3] += D;
    c->Intermediate_Hash[4] += E;
    // The block is consumed, so filling restarts at byte 0.
    c->Message_Block_Index = 0;
}

int SHA1Input(SHA1Context* c, const std::uint8_t* data, unsigned length)
{
    if (!length) return 0;
    if (!c || !data) return 1;
    // Feeding a finished context marks it corrupted (3), and every later call answers that code.
    if (c->Computed) return c->Corrupted = 3;
    if (c->Corrupted) return c->Corrupted;
    while (length-- && !c->Corrupted) {
        c->Message_Block[c->Message_Block_Index++] = *data++;
        // Length_Low counts bits; its wrap carries into Length_High, and a wrap of both marks the
        // message too long (1), which stops the loop.
        c->Length_Low += 8;
        if (c->Length_Low == 0 && ++c->Length_High == 0) c->Corrupted = 1;  // too long
        if (c->Message_Block_Index == 64) SHA1ProcessMessageBlock(c);
    }
    return 0;
}

void SHA1PadMessage(SHA1Context* c)
{
    c->Message_Block[c->Message_Block_Index++] = 0x80;
    // The length needs the last eight bytes. Example: after 55 message bytes the marker makes the
    // index 56 and one block suffices; after 56 bytes it is 57, so this block is zero-filled and
    // compressed and the length goes into a fresh block.
    if (c->Message_Block_Index > 56) {
        while (c->Message_Block_Index < 64) c->Message_Block[c->Message_Block_Index++] = 0;
        SHA1ProcessMessageBlock(c);
    }
    while (c->Message_Block_Index < 56) c->Message_Block[c->Message_Block_Index++] = 0;
    // The 64-bit bit count is stored big-endian, high word first.
    for (int i = 0; i < 4; ++i) {
        c->Message_Block[56 + i] = static_cast<std::uint8_t>(c->Length_High >> (24 - 8 * i));
        c->Message_Block[60 + i] = static_cast<std::uint8_t>(c->Length_Low >> (24 - 8 * i));
    }
    SHA1ProcessMessageBlock(c);
}

int SHA1Result(SHA1Context* c, std::uint8_t digest[20])
{
    if (!c || !digest) return 1;
    if (c->Corrupted) return c->Corrupted;
    // Padding happens once; a second call returns the same digest from Intermediate_Hash, while
    // the cleared buffer and lengths drop the message data.
    if (!c->Computed) {
        SHA1PadMessage(c);
        std::memset(c->Message_Block, 0, sizeof c->Message_Block);
        c->Length_Low = c->Length_High = 0;
        c->Computed = 1;
    }
    // Each word is written most significant byte first: i >> 2 picks the word, i & 3 the byte.
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<std::uint8_t>(c->Intermediate_Hash[i >> 2] >> (8 * (3 - (i & 3))));
    return 0;
}

void SHA1(const unsigned char* data, unsigned length, unsigned char digest[20])
{
    SHA1Context c;
    SHA1Reset(&c);
    SHA1Input(&c, data, length);
    SHA1Result(&c, digest);
}

int base64_encode(const unsigned char* data, int length, char* text)
{
    // A negative length means data is a NUL-terminated string.
    if (length < 0) length = static_cast<int>(std::strlen(reinterpret_cast<const char*>(data)));
    int o = 0;
    // Each group of up to three bytes gives four characters, '=' standing for missing bytes.
    // Example: "Ma" gives v = 0x4D6100 and the text "TWE=". text needs four characters per group
    // plus the terminator.
    for (int i = 0; i < length; i += 3) {
        const int n = std::min(3, length - i);
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) |
                                (n > 1 ? std::uint32_t(data[i + 1]) << 8 : 0) |
                                (n > 2 ? data[i + 2] : 0);
        text[o++] = kAlphabet[(v >> 18) & 63];
        text[o++] = kAlphabet[(v >> 12) & 63];
        text[o++] = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        text[o++] = n > 2 ? kAlphabet[v & 63] : '=';
    }
    text[o] = '\0';
    return o;
}

int base64_decode(const char* text, int length, unsigned char* data)
{
    if (length < 0) length = static_cast<int>(std::strlen(text));
    std::uint32_t acc = 0;
    int bits = 0, out = 0, pads = 0;
    // Whitespace is skipped and '=' only counted; a character outside the alphabet, or any
    // character after an '=', gives -1. Bits gather six at a time in acc, a byte leaves whenever
    // eight are held, and leftover bits are dropped.
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        const char ch = text[i];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
        if (ch == '=') {
            ++pads;
            continue;
        }
        const char* p = std::strchr(kAlphabet, ch);
        if (!p || pads) return -1;
        acc = (acc << 6) | static_cast<std::uint32_t>(p - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            data[out++] = static_cast<unsigned char>(acc >> bits);
        }
    }
    return out;  // the "=" characters produced no bytes
}

int Transform(const char* text, int length, char*)
{
    if (!text) return -1;
    // A negative length reads up to the NUL. The result is 0 when the text parses as JSON, -1 for
    // null or malformed text; the third argument is never written.
    const QByteArray json(text, length < 0 ? static_cast<int>(std::strlen(text)) : length);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) return -1;
    (void)doc.object().value(QStringLiteral("FunName"));
    return 0;
}

int SM2_Get(const unsigned char* data, int length, unsigned char digest[32])
{
    // The digest is SM3 over the fixed prefix followed by the data; a zero length hashes the
    // prefix alone.
    if (!data || !digest || length < 0) return -1;
    _SM3_CTX ctx;
    SM3_HASH_INIT(&ctx);
    SM3_HASH_UPDATE(&ctx, kSm2Prefix, sizeof kSm2Prefix);
    SM3_HASH_UPDATE(&ctx, data, static_cast<std::size_t>(length));
    SM3_HASH_FINAL(digest, &ctx);
    return 0;
}

void byte2String(const unsigned char* data, int length, char* text)
{
    // Each snprintf writes two uppercase hex digits and a NUL that the next pair overwrites, so
    // text needs 2 * length + 1 bytes; a zero or negative length leaves only the terminator.
    for (int i = 0; i < length; ++i) std::snprintf(text + 2 * i, 3, "%02X", data[i]);
    text[2 * std::max(length, 0)] = '\0';
}

void WriteLog(const char*, ...) {}

int msg_EncryptPin(unsigned char* out, int* outLength, const unsigned char* key,
                   const unsigned char* in, int length)
{
    // A null in is accepted only with length 0.
    if (!out || !outLength || !key || (!in && length) || length < 0 ||
        length > popup::MAX_PLAIN_LENGTH)
        return -1;
    // Padding always adds 1..16 bytes of the pad count: 6 bytes get 10 (16 in all), 16 bytes get a
    // whole block (32 in all), so out must hold length + 16 bytes.
    const int pad = 16 - length % 16;
    // memmove lets out and in be the same buffer.
    if (length) std::memmove(out, in, static_cast<std::size_t>(length));
    std::fill(out + length, out + length + pad, static_cast<unsigned char>(pad));
    SM4_CTX ctx;
    sm4_setkey_enc(&ctx, key);
    // Enciphered in place in ECB mode; the key schedule is wiped before the result is checked, and
    // *outLength is set only on success.
    const int rc = sm4_crypt_ecb(&ctx, SM4_ENCRYPT, length + pad, out, out);
    tok::secure_wipe(&ctx, sizeof ctx);
    if (rc != 0) return -1;
    *outLength = length + pad;
    return 0;
}

}  // namespace tokprompt
