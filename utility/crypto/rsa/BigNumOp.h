// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: multi-precision arithmetic on arrays of 32-bit
// words, least significant word first, every operand's word count passed
// explicitly. Stateless; calls nothing outside the C++ library and the wipe
// routine. Working storage is wiped before it is released because the
// operands are often private primes.
#pragma once

#include <cstdint>

namespace tok::rsa {

using Word = std::uint32_t;
using WordCount = std::uint16_t;

/// Largest modulus the engine works with (2048 bits).
constexpr WordCount kMaxModulusWords = 64;

/// The operations that need working storage or have preconditions return
/// false, writing nothing, when storage is missing or the preconditions fail.
class BigNumOp {
public:
    void SetZero(Word* a, WordCount n) const;
    int IsZero(const Word* a, WordCount n) const;
    /// Significant bits of one word (0 for 0).
    unsigned int SigBitsLen(Word w) const;
    /// Significant words (0 for zero).
    WordCount SigLen(const Word* a, WordCount n) const;
    void Copy(Word* a, const Word* b, WordCount n) const;

    Word Add(Word* a, const Word* b, const Word* c, WordCount n) const;
    Word Sub(Word* a, const Word* b, const Word* c, WordCount n) const;
    void INC(Word* a, WordCount n) const;
    void DEC(Word* a, WordCount n) const;
    /// 1 when a > b, -1 when a < b, 0 when equal.
    int Compare(const Word* a, const Word* b, WordCount n) const;
    /// Shifts by s < 32 bits; returns the bits shifted out (s >= 32: no-op, 0).
    Word LeftShift(Word* a, const Word* b, unsigned int s, WordCount n) const;
    Word RightShift(Word* a, const Word* b, unsigned int s, WordCount n) const;
    void Xor(Word* a, const Word* b, WordCount n) const;

    /// r[0] low, r[1] high word of x * y.
    void Mul(Word r[2], Word x, Word y) const;
    /// a := b + c * d; returns the carry word (c = 0: returns 0, a untouched).
    Word AddMul(Word* a, const Word* b, Word c, const Word* d, WordCount n) const;
    /// a := b - c * d; returns the borrow word (c = 0: returns 0, a untouched).
    Word SubMul(Word* a, const Word* b, Word c, const Word* d, WordCount n) const;
    /// a (2n words) := b * c (n words each).
    bool MulBigNum(Word* a, const Word* b, const Word* c, WordCount n) const;
    /// One-word quotient of the two-word b by c (b[1] < c required).
    bool Div(Word* q, const Word b[2], Word c) const;

    /// q (cn words) := c div d, r (dn words) := c mod d; zero d: nothing written.
    bool DivBigNum(Word* q, Word* r, const Word* c, WordCount cn, const Word* d,
                   WordCount dn) const;
    /// a (cn words) := b (bn words) mod c (cn words).
    bool Mod(Word* a, const Word* b, WordCount bn, const Word* c, WordCount cn) const;
    /// a := b * c mod d (n words each).
    bool ModMul(Word* a, const Word* b, const Word* c, const Word* d, WordCount n) const;
    /// a (dn words) := b^c mod d; b must already be below d.
    bool ModExp(Word* a, const Word* b, const Word* c, WordCount cn, const Word* d,
                WordCount dn) const;
    /// a := b^-1 mod c for b, c coprime (n words each).
    bool ModInv(Word* a, const Word* b, const Word* c, WordCount n) const;
    /// a := gcd(b, c) (n words each).
    bool gcd(Word* a, const Word* b, const Word* c, WordCount n) const;

    /// Big-endian byte string into n words, zero above; false when it does not fit.
    bool char2long(unsigned int len, const unsigned char* bytes, WordCount n, Word* a) const;
    /// n words into exactly len big-endian bytes (top words dropped, zero in front).
    void long2char(WordCount n, const Word* a, unsigned int len, unsigned char* bytes) const;
    /// Adds c to the last byte of a big-endian string with carry into the bytes in front.
    void AddChar(unsigned char* bytes, unsigned int len, unsigned char c) const;

private:
    /// ModExp for an odd modulus of n significant words (Montgomery form).
    bool montExp(Word* a, const Word* b, const Word* c, WordCount cn, const Word* d,
                 WordCount n) const;
};

}  // namespace tok::rsa
