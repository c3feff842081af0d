// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: long division, modular reduction, products,
// exponentiation, inverse and gcd. Exponentiation with an odd modulus (every
// RSA modulus, prime and prime candidate) runs in Montgomery form on 64-bit
// limbs, which avoids a long division per product; other moduli reduce by
// division.
#include <cstdint>

#include "utility/crypto/rsa/BigNumOp.h"
#include "utility/crypto/rsa/WordBuf.h"
#include "utility/secure/secure_wipe.h"

namespace tok::rsa {

namespace {

using DWord = std::uint64_t;

// Montgomery arithmetic on 64-bit limbs: four times fewer word products than
// 32-bit words, which is what makes prime search and the CRT fast enough.
using Limb = std::uint64_t;
using Wide = unsigned __int128;
constexpr unsigned int kMaxLimbs = kMaxModulusWords;  // moduli up to 4096 bits

Limb montInverse64(Limb m0)
{
    Limb x = m0;  // correct to 3 bits for odd m0
    for (int i = 0; i < 6; ++i) x *= 2 - m0 * x;
    return 0 - x;
}

// r := a * b * R^-1 mod m on L limbs (r may alias a or b).
void montMul64(Limb* r, const Limb* a, const Limb* b, const Limb* __restrict m, Limb minv,
               unsigned int L)
{
    Limb t[kMaxLimbs + 2] = {};
    for (unsigned int i = 0; i < L; ++i) {
        const Limb bi = b[i];
        Limb c = 0;
        for (unsigned int j = 0; j < L; ++j) {
            const Wide z = static_cast<Wide>(a[j]) * bi + t[j] + c;
            t[j] = static_cast<Limb>(z);
            c = static_cast<Limb>(z >> 64);
        }
        Wide z = static_cast<Wide>(t[L]) + c;
        t[L] = static_cast<Limb>(z);
        t[L + 1] = static_cast<Limb>(z >> 64);
        const Limb u = t[0] * minv;
        z = static_cast<Wide>(u) * m[0] + t[0];
        c = static_cast<Limb>(z >> 64);
        for (unsigned int j = 1; j < L; ++j) {
            z = static_cast<Wide>(u) * m[j] + t[j] + c;
            t[j - 1] = static_cast<Limb>(z);
            c = static_cast<Limb>(z >> 64);
        }
        z = static_cast<Wide>(t[L]) + c;
        t[L - 1] = static_cast<Limb>(z);
        t[L] = t[L + 1] + static_cast<Limb>(z >> 64);
    }
    bool subtract = t[L] != 0;
    if (!subtract) {
        subtract = true;  // t >= m?
        for (unsigned int j = L; j-- > 0;)
            if (t[j] != m[j]) {
                subtract = t[j] > m[j];
                break;
            }
    }
    if (subtract) {
        Limb borrow = 0;
        for (unsigned int j = 0; j < L; ++j) {
            const Wide d = static_cast<Wide>(t[j]) - m[j] - borrow;
            t[j] = static_cast<Limb>(d);
            borrow = static_cast<Limb>(d >> 64) & 1;
        }
    }
    for (unsigned int j = 0; j < L; ++j) r[j] = t[j];
    tok::secure_wipe(t, sizeof t);
}

void wordsToLimbs(Limb* l, const Word* w, WordCount n, unsigned int L)
{
    for (unsigned int i = 0; i < L; ++i) {
        const Limb lo = 2 * i < n ? w[2 * i] : 0;
        const Limb hi = 2 * i + 1 < n ? w[2 * i + 1] : 0;
        l[i] = lo | (hi << 32);
    }
}

void limbsToWords(Word* w, const Limb* l, WordCount n)
{
    for (WordCount i = 0; i < n; ++i) w[i] = static_cast<Word>(l[i / 2] >> (32 * (i % 2)));
}

// Left-to-right exponentiation, two exponent bits at a time. mul(r, x, y)
// multiplies in the chosen representation; pw[0..3] hold base^0..base^3.
template <typename MulFn>
void expTwoBits(const BigNumOp& op, Word* t, Word* const pw[4], const Word* e, WordCount en,
                WordCount n, MulFn mul)
{
    op.Copy(t, pw[0], n);
    const WordCount top = op.SigLen(e, en);
    for (WordCount w = top; w > 0; --w) {
        Word bits = e[w - 1];
        int pairs = 16;
        if (w == top)
            while (pairs > 0 && (bits & 0xC0000000u) == 0) {
                bits <<= 2;
                --pairs;
            }
        for (; pairs > 0; --pairs, bits <<= 2) {
            mul(t, t, t);
            mul(t, t, t);
            const unsigned int pair = bits >> 30;
            if (pair != 0) mul(t, t, pw[pair]);
        }
    }
}

}  // namespace

bool BigNumOp::DivBigNum(Word* q, Word* r, const Word* c, WordCount cn, const Word* d,
                         WordCount dn) const
{
    const WordCount dl = SigLen(d, dn);
    if (dl == 0) return false;
    if (cn < dl) {  // the dividend is already the remainder
        if (q != nullptr) SetZero(q, cn);
        if (r != nullptr) {
            SetZero(r, dn);
            Copy(r, c, cn);
        }
        return true;
    }
    WordBuf dBuf(dl), cBuf(cn + 1u), qBuf(cn);
    if (!dBuf.ok() || !cBuf.ok() || !qBuf.ok()) return false;
    Word* dd = dBuf.get();
    Word* cc = cBuf.get();
    Word* qq = qBuf.get();
    // Normalise so that the divisor's top bit is set; the estimate below
    // (division by top word + 1) then undershoots by a few units at most.
    const unsigned int shift = 32 - SigBitsLen(d[dl - 1]);
    LeftShift(dd, d, shift, dl);
    cc[cn] = LeftShift(cc, c, shift, cn);
    const Word t = dd[dl - 1];
    for (unsigned int i = cn - dl + 1u; i-- > 0;) {
        Word est = cc[i + dl];
        if (t != 0xFFFFFFFFu) Div(&est, cc + i + dl - 1, t + 1);
        cc[i + dl] -= SubMul(cc + i, cc + i, est, dd, dl);
        while (cc[i + dl] != 0 || Compare(cc + i, dd, dl) >= 0) {
            ++est;
            cc[i + dl] -= Sub(cc + i, cc + i, dd, dl);
        }
        qq[i] = est;
    }
    if (q != nullptr) Copy(q, qq, cn);
    if (r != nullptr) {
        SetZero(r, dn);
        RightShift(r, cc, shift, dl);
    }
    return true;
}

bool BigNumOp::Mod(Word* a, const Word* b, WordCount bn, const Word* c, WordCount cn) const
{
    if (bn < cn || (bn == cn && Compare(b, c, cn) < 0)) {
        WordBuf t(cn);
        if (!t.ok()) return false;
        Copy(t.get(), b, bn);
        Copy(a, t.get(), cn);
        return true;
    }
    return DivBigNum(nullptr, a, b, bn, c, cn);
}

bool BigNumOp::ModMul(Word* a, const Word* b, const Word* c, const Word* d, WordCount n) const
{
    WordBuf t(2u * n);
    return t.ok() && MulBigNum(t.get(), b, c, n) &&
           Mod(a, t.get(), static_cast<WordCount>(2u * n), d, n);
}

bool BigNumOp::montExp(Word* a, const Word* b, const Word* c, WordCount cn, const Word* d,
                       WordCount n) const
{
    const unsigned int L = (n + 1u) / 2;
    const WordCount shifted = static_cast<WordCount>(n + 2u * L);
    WordBuf store(2u * n + 2u * L + 1u);
    if (!store.ok()) return false;
    Word* wide = store.get();            // n + 2L words: b * R, then R
    Word* w = wide + n + 2u * L + 1u;     // n words
    Limb m[kMaxLimbs], t[kMaxLimbs], pw[4][kMaxLimbs];
    // pw[0] := R mod d (one), pw[1] := b * R mod d.
    Copy(wide + 2u * L, b, n);
    if (!Mod(w, wide, shifted, d, n)) return false;
    wordsToLimbs(pw[1], w, n, L);
    SetZero(wide, shifted);
    wide[2u * L] = 1;
    if (!Mod(w, wide, static_cast<WordCount>(2u * L + 1u), d, n)) return false;
    wordsToLimbs(pw[0], w, n, L);
    wordsToLimbs(m, d, n, L);
    const Limb minv = montInverse64(m[0]);
    auto mul = [&](Limb* r, const Limb* x, const Limb* y) { montMul64(r, x, y, m, minv, L); };
    mul(pw[2], pw[1], pw[1]);
    mul(pw[3], pw[2], pw[1]);
    for (unsigned int i = 0; i < L; ++i) t[i] = pw[0][i];
    const WordCount top = SigLen(c, cn);
    for (WordCount k = top; k > 0; --k) {  // two exponent bits at a time
        Word bits = c[k - 1];
        int pairs = 16;
        if (k == top)
            for (; pairs > 0 && (bits & 0xC0000000u) == 0; --pairs) bits <<= 2;
        for (; pairs > 0; --pairs, bits <<= 2) {
            mul(t, t, t);
            mul(t, t, t);
            if ((bits >> 30) != 0) mul(t, t, pw[bits >> 30]);
        }
    }
    Limb one[kMaxLimbs] = {1};
    mul(t, t, one);  // leave Montgomery form
    limbsToWords(a, t, n);
    tok::secure_wipe(t, sizeof t);
    tok::secure_wipe(pw, sizeof pw);
    return true;
}

bool BigNumOp::ModExp(Word* a, const Word* b, const Word* c, WordCount cn, const Word* d,
                      WordCount dn) const
{
    const WordCount n = SigLen(d, dn);
    if (n == 0) return false;
    if ((d[0] & 1u) != 0 && n <= 2u * kMaxLimbs) {
        WordBuf r(n);
        if (!r.ok() || !montExp(r.get(), b, c, cn, d, n)) return false;
        SetZero(a, dn);
        Copy(a, r.get(), n);
        return true;
    }
    // Even (or very long) modulus: reduce every product by division.
    WordBuf store(5u * n);
    if (!store.ok()) return false;
    Word* t = store.get();
    Word* pw[4] = {t + n, t + 2 * n, t + 3 * n, t + 4 * n};
    pw[0][0] = 1;
    bool ok = Mod(pw[0], pw[0], n, d, n) && Mod(pw[1], b, n, d, n);
    auto mul = [&](Word* r, const Word* x, const Word* y) { ok = ModMul(r, x, y, d, n) && ok; };
    if (!ok) return false;
    mul(pw[2], pw[1], pw[1]);
    mul(pw[3], pw[2], pw[1]);
    expTwoBits(*this, t, pw, c, cn, n, mul);
    if (!ok) return false;
    SetZero(a, dn);
    Copy(a, t, n);
    return true;
}

bool BigNumOp::ModInv(Word* a, const Word* b, const Word* c, WordCount n) const
{
    // Extended Euclid on non-negative values; the sign alternates each step.
    WordBuf store(8u * n);
    if (!store.ok()) return false;
    Word* A = store.get();
    Word* B = A + n;
    Word* R = A + 2 * n;
    Word* S = A + 3 * n;
    Word* Q = A + 4 * n;
    Word* T = A + 5 * n;
    Word* prod = A + 6 * n;  // 2n words
    A[0] = 1;
    Copy(R, b, n);
    Copy(S, c, n);
    int sign = 1;
    while (!IsZero(S, n)) {
        if (!DivBigNum(Q, T, R, n, S, n) || !MulBigNum(prod, Q, B, n)) return false;
        Add(prod, prod, A, n);  // A + Q*B never exceeds c
        Copy(A, B, n);
        Copy(B, prod, n);
        Copy(R, S, n);
        Copy(S, T, n);
        sign = -sign;
    }
    if (sign < 0)
        Sub(a, c, A, n);
    else
        Copy(a, A, n);
    return true;
}

bool BigNumOp::gcd(Word* a, const Word* b, const Word* c, WordCount n) const
{
    WordBuf store(3u * n);
    if (!store.ok()) return false;
    Word* x = store.get();
    Word* y = x + n;
    Word* t = x + 2 * n;
    Copy(x, b, n);
    Copy(y, c, n);
    while (!IsZero(y, n)) {
        if (!Mod(t, x, n, y, n)) return false;
        Copy(x, y, n);
        Copy(y, t, n);
    }
    Copy(a, x, n);
    return true;
}

}  // namespace tok::rsa
