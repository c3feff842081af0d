// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: word-level big-number operations (copies,
// additions, shifts, comparisons, single-word products and byte
// conversions). Division, reduction and exponentiation live in
// BigNumOp_mod.cpp.
#include "utility/crypto/rsa/BigNumOp.h"

#include <cstdint>

#include "utility/crypto/rsa/WordBuf.h"

namespace tok::rsa {

using DWord = std::uint64_t;

void BigNumOp::SetZero(Word* a, WordCount n) const
{
    for (WordCount i = 0; i < n; ++i) a[i] = 0;
}

int BigNumOp::IsZero(const Word* a, WordCount n) const
{
    for (WordCount i = 0; i < n; ++i)
        if (a[i] != 0) return 0;
    return 1;
}

// Counts right shifts until the word empties; 0x10 gives 5.
unsigned int BigNumOp::SigBitsLen(Word w) const
{
    unsigned int bits = 0;
    while (w != 0) {
        ++bits;
        w >>= 1;
    }
    return bits;
}

// Drops zero words from the top; {5, 0, 0} with n 3 gives 1.
WordCount BigNumOp::SigLen(const Word* a, WordCount n) const
{
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

void BigNumOp::Copy(Word* a, const Word* b, WordCount n) const
{
    if (a == b) return;
    for (WordCount i = 0; i < n; ++i) a[i] = b[i];
}

Word BigNumOp::Add(Word* a, const Word* b, const Word* c, WordCount n) const
{
    DWord carry = 0;
    for (WordCount i = 0; i < n; ++i) {
        // b[i] + c[i] + carry is at most 2^33 - 1, so 64 bits hold it. 0xFFFFFFFF + 1 stores 0 and
        // carries 1.
        carry += static_cast<DWord>(b[i]) + c[i];
        a[i] = static_cast<Word>(carry);
        carry >>= 32;
    }
    return static_cast<Word>(carry);
}

Word BigNumOp::Sub(Word* a, const Word* b, const Word* c, WordCount n) const
{
    Word borrow = 0;
    for (WordCount i = 0; i < n; ++i) {
        // Underflow wraps the 64-bit difference, and bit 32 then signals the borrow. 0 - 1 stores
        // 0xFFFFFFFF with borrow 1.
        const DWord diff = static_cast<DWord>(b[i]) - c[i] - borrow;
        a[i] = static_cast<Word>(diff);
        borrow = static_cast<Word>((diff >> 32) & 1);
    }
    return borrow;
}

void BigNumOp::INC(Word* a, WordCount n) const
{
    // Stops at the first word that does not wrap to zero. If every word wraps, the value becomes
    // zero with no carry reported; DEC below mirrors this.
    for (WordCount i = 0; i < n; ++i)
        if (++a[i] != 0) return;
}

void BigNumOp::DEC(Word* a, WordCount n) const
{
    for (WordCount i = 0; i < n; ++i)
        if (a[i]-- != 0) return;
}

int BigNumOp::Compare(const Word* a, const Word* b, WordCount n) const
{
    // Compares from the most significant word down, so the first differing word decides.
    for (WordCount i = n; i > 0; --i) {
        if (a[i - 1] > b[i - 1]) return 1;
        if (a[i - 1] < b[i - 1]) return -1;
    }
    return 0;
}

Word BigNumOp::LeftShift(Word* a, const Word* b, unsigned int s, WordCount n) const
{
    if (s >= 32) return 0;
    Word out = 0;
    for (WordCount i = 0; i < n; ++i) {
        const Word w = b[i];
        // s == 0 is handled apart because shifting a 32-bit word by 32 is undefined. The return
        // value holds the top s bits of b[n-1] in its low bits.
        a[i] = s == 0 ? w : (w << s) | out;
        out = s == 0 ? 0 : w >> (32 - s);
    }
    return out;
}

Word BigNumOp::RightShift(Word* a, const Word* b, unsigned int s, WordCount n) const
{
    if (s >= 32) return 0;
    Word out = 0;
    // Walks from the top word down. The bits shifted out of b[0] come back in the top of the
    // returned word.
    for (WordCount i = n; i > 0; --i) {
        const Word w = b[i - 1];
        a[i - 1] = s == 0 ? w : (w >> s) | out;
        out = s == 0 ? 0 : w << (32 - s);
    }
    return out;
}

void BigNumOp::Xor(Word* a, const Word* b, WordCount n) const
{
    for (WordCount i = 0; i < n; ++i) a[i] ^= b[i];
}

void BigNumOp::Mul(Word r[2], Word x, Word y) const
{
    const DWord p = static_cast<DWord>(x) * y;
    r[0] = static_cast<Word>(p);
    r[1] = static_cast<Word>(p >> 32);
}

Word BigNumOp::AddMul(Word* a, const Word* b, Word c, const Word* d, WordCount n) const
{
    if (c == 0) return 0;
    DWord carry = 0;
    for (WordCount i = 0; i < n; ++i) {
        // c * d[i] + b[i] + carry is at most (2^32 - 1)^2 + 2(2^32 - 1) = 2^64 - 1, so it never
        // overflows.
        carry += static_cast<DWord>(c) * d[i] + b[i];
        a[i] = static_cast<Word>(carry);
        carry >>= 32;
    }
    return static_cast<Word>(carry);
}

Word BigNumOp::SubMul(Word* a, const Word* b, Word c, const Word* d, WordCount n) const
{
    if (c == 0) return 0;
    Word borrow = 0;
    for (WordCount i = 0; i < n; ++i) {
        const DWord prod = static_cast<DWord>(c) * d[i] + borrow;
        const Word low = static_cast<Word>(prod);
        // The borrow is the product's high word plus 1 when b[i] is below the low word. The sum
        // fits a word because the high word is at most 2^32 - 2.
        borrow = static_cast<Word>(prod >> 32) + (b[i] < low ? 1 : 0);
        a[i] = b[i] - low;
    }
    return borrow;
}

bool BigNumOp::MulBigNum(Word* a, const Word* b, const Word* c, WordCount n) const
{
    WordBuf t(2u * n);
    if (!t.ok()) return false;
    Word* r = t.get();
    for (WordCount i = 0; i < n; ++i) {
        if (b[i] == 0) continue;
        // Row i adds b[i] * c into r at offset i. Its carry word goes to r[i + n], which no
        // earlier row writes.
        r[i + n] = AddMul(r + i, r + i, b[i], c, n);
    }
    for (unsigned int i = 0; i < 2u * n; ++i) a[i] = r[i];
    return true;
}

bool BigNumOp::Div(Word* q, const Word b[2], Word c) const
{
    // b[1] < c keeps the quotient below 2^32. With b = {0, 1} (2^32) and c = 2, q is 2^31.
    if (c == 0 || b[1] >= c) return false;  // the quotient would not fit one word
    const DWord v = (static_cast<DWord>(b[1]) << 32) | b[0];
    *q = static_cast<Word>(v / c);
    return true;
}

bool BigNumOp::char2long(unsigned int len, const unsigned char* bytes, WordCount n,
                         Word* a) const
{
    // Leading zero bytes are skipped, so with n 1 the string {00, 01, 02, 03, 04} still fits and
    // gives a[0] = 0x01020304.
    unsigned int lead = 0;  // leading zero bytes may exceed the words
    while (lead < len && bytes[lead] == 0) ++lead;
    if (len - lead > 4u * n) return false;
    SetZero(a, n);
    for (unsigned int i = 0; i < len - lead; ++i) {
        const unsigned char byte = bytes[len - 1 - i];
        a[i / 4] |= static_cast<Word>(byte) << (8 * (i % 4));
    }
    return true;
}

void BigNumOp::long2char(WordCount n, const Word* a, unsigned int len, unsigned char* bytes) const
{
    for (unsigned int i = 0; i < len; ++i) {
        const unsigned int word = i / 4;
        // Byte i from the end takes bits 8*(i % 4) of word i / 4. Positions beyond the n words
        // become zero.
        bytes[len - 1 - i] =
            word < n ? static_cast<unsigned char>(a[word] >> (8 * (i % 4))) : 0;
    }
}

void BigNumOp::AddChar(unsigned char* bytes, unsigned int len, unsigned char c) const
{
    unsigned int carry = c;
    // Carries toward the front and stops once the carry is zero. {0x01, 0xFF} plus 1 gives {0x02,
    // 0x00}, and a carry past the first byte is dropped.
    for (unsigned int i = len; i > 0 && carry != 0; --i) {
        carry += bytes[i - 1];
        bytes[i - 1] = static_cast<unsigned char>(carry);
        carry >>= 8;
    }
}

}  // namespace tok::rsa
