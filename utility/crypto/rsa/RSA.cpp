// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: key generation, the public operation and the
// CRT private operation. All numbers are read from and written to big-endian
// byte strings of the lengths the modulus size implies; every temporary that
// held a prime or a private value is wiped when released (WordBuf).
#include "utility/crypto/rsa/RSA.h"

#include <initializer_list>
#include <utility>

#include "utility/crypto/rsa/WordBuf.h"
#include "utility/secure/secure_wipe.h"

namespace tok::rsa {

namespace {

// Word counts of the modulus (n) and of each prime (h); false for sizes the
// engine does not handle.
bool keySizes(const R_RSA_PROTO_KEY& proto, WordCount& n, WordCount& h)
{
    // Only nonzero multiples of 64 bits are accepted, so the modulus and each prime are whole
    // words. For example, 1024 bits gives n = 32 modulus words and h = 16 words per prime.
    if (proto.bits == 0 || proto.bits % 64 != 0 || proto.bits > 32u * kMaxModulusWords)
        return false;
    n = static_cast<WordCount>(proto.bits / 32);
    h = static_cast<WordCount>(proto.bits / 64);
    return true;
}

// All six private parts except spareComponent must be non-null, because derive writes every one of
// them.
bool privateComplete(const RSAPrivateKey& k)
{
    return k.privateExponent && k.prime1 && k.prime2 && k.exponent1 && k.exponent2 &&
           k.coefficient;
}

// Sizes follow derive's writes: 4n bytes for the private exponent and modulus, 4h for each CRT
// part and 4 for the public exponent. Every buffer is cleared, whether or not it was written.
void wipeParts(RSAPrivateKey& k, RSAPublicKey& pub, WordCount n, WordCount h)
{
    tok::secure_wipe(k.privateExponent, 4u * n);
    for (unsigned char* part : {k.prime1, k.prime2, k.exponent1, k.exponent2, k.coefficient})
        tok::secure_wipe(part, 4u * h);
    tok::secure_wipe(pub.exponent, 4);
    tok::secure_wipe(pub.modulus, 4u * n);
}

// True only when the lowest word is 1 and no higher word is set.
bool isOne(const BigNumOp& op, const Word* a, WordCount n)
{
    return a[0] == 1 && op.SigLen(a, n) == 1;
}

}  // namespace

// p must be the larger prime, so the coefficient is the inverse of the smaller prime modulo the
// larger. Nothing reaches priv or pub until every step and check has succeeded.
int RSA::derive(const Word* p, const Word* q, WordCount h, Word e, RSAPrivateKey& priv,
                RSAPublicKey& pub) const
{
    const WordCount n = static_cast<WordCount>(2u * h);
    // WordBuf zero-fills its words, so the high words of eN are already zero when only eN[0] is
    // set below.
    WordBuf store(5u * n + 5u * h);
    if (!store.ok()) return -1;
    Word* mod = store.get();
    Word* phi = mod + n;
    Word* eN = mod + 2 * n;
    Word* d = mod + 3 * n;
    Word* check = mod + 4 * n;
    Word* pm1 = mod + 5 * n;
    Word* qm1 = pm1 + h;
    Word* coef = pm1 + 2 * h;
    Word* e1 = pm1 + 3 * h;
    Word* e2 = pm1 + 4 * h;
    op_.Copy(pm1, p, h);
    op_.DEC(pm1, h);
    op_.Copy(qm1, q, h);
    op_.DEC(qm1, h);
    eN[0] = e;
    // The chain short-circuits at the first failed step. The two ModMul checks reject d unless d*e
    // mod phi is 1, and coef unless coef*q mod p is 1. e1 and e2 are d reduced modulo p - 1 and q
    // - 1.
    bool ok = op_.MulBigNum(mod, p, q, h) && op_.MulBigNum(phi, pm1, qm1, h) &&
              op_.ModInv(d, eN, phi, n) && op_.ModMul(check, d, eN, phi, n) &&
              isOne(op_, check, n) && op_.ModInv(coef, q, p, h) &&
              op_.ModMul(check, coef, q, p, h) && isOne(op_, check, h) &&
              op_.Mod(e1, d, n, pm1, h) && op_.Mod(e2, d, n, qm1, h);
    if (!ok) return -1;
    // The public exponent is written as 4 bytes, the modulus and d as 4n bytes, and the primes and
    // CRT values as 4h bytes. For 1024 bits that is 128 and 64 bytes.
    op_.long2char(1, &e, 4, pub.exponent);
    op_.long2char(n, mod, 4u * n, pub.modulus);
    op_.long2char(n, d, 4u * n, priv.privateExponent);
    op_.long2char(h, p, 4u * h, priv.prime1);
    op_.long2char(h, q, 4u * h, priv.prime2);
    op_.long2char(h, e1, 4u * h, priv.exponent1);
    op_.long2char(h, e2, 4u * h, priv.exponent2);
    op_.long2char(h, coef, 4u * h, priv.coefficient);
    return 0;
}

// priv and pub are copied, but they carry pointers, so all writes land in the caller's buffers.
int RSA::GenerateKey(R_RSA_PROTO_KEY proto, RSAPrivateKey priv, RSAPublicKey pub) const
{
    WordCount n = 0, h = 0;
    if (!keySizes(proto, n, h) || !privateComplete(priv) || !pub.exponent || !pub.modulus)
        return -1;
    // The same e goes to the prime search, so each prime is chosen with gcd(prime - 1, e) = 1.
    const Word e = proto.useExponent65537 != 0 ? 65537u : 3u;
    WordBuf p(h), q(h);
    int result = -1;
    // Each prime has its top two bits set, so it is at least 3/4 of 2^(32h). Their product is then
    // at least 9/16 of 2^(64h) and fills all n words.
    if (p.ok() && q.ok() && prime_.GenRsaPrime(p.get(), q.get(), h, &e, 1) == 0) {
        Word* big = p.get();
        Word* small = q.get();
        if (op_.Compare(small, big, h) > 0) std::swap(big, small);
        // Equal primes are rejected and result stays -1.
        if (op_.Compare(small, big, h) != 0) result = derive(big, small, h, e, priv, pub);
    }
    // Any failure clears every output part, including parts derive never reached.
    if (result != 0) wipeParts(priv, pub, n, h);
    return result;
}

// Only prime1 and prime2 are read. Every other part, and the public key, is overwritten from them.
int RSA::CompleteKey(R_RSA_PROTO_KEY proto, RSAPrivateKey* priv, RSAPublicKey* pub) const
{
    WordCount n = 0, h = 0;
    if (priv == nullptr || pub == nullptr || !keySizes(proto, n, h) || !privateComplete(*priv) ||
        !pub->exponent || !pub->modulus)
        return -1;
    const Word e = proto.useExponent65537 != 0 ? 65537u : 3u;
    WordBuf p(h), q(h);
    if (!p.ok() || !q.ok() || !op_.char2long(4u * h, priv->prime1, h, p.get()) ||
        !op_.char2long(4u * h, priv->prime2, h, q.get()))
        return -1;
    Word* big = p.get();
    Word* small = q.get();
    if (op_.Compare(small, big, h) > 0) std::swap(big, small);
    // The smaller prime must be odd and the two must differ. Neither prime is tested for primality
    // here.
    if ((small[0] & 1u) == 0 || op_.Compare(small, big, h) == 0) return -1;
    return derive(big, small, h, e, *priv, *pub);
}

// Bits only need to be a multiple of 32 here, since no primes are split out. The exponent is read
// as a single word from 4 bytes.
int RSA::Encrypt(R_RSA_PROTO_KEY proto, RSAPublicKey pub, const unsigned char* in,
                 unsigned int inLen, unsigned char* out, unsigned int outLen) const
{
    if (proto.bits == 0 || proto.bits % 32 != 0 || proto.bits > 32u * kMaxModulusWords ||
        !pub.exponent || !pub.modulus || !in || !out)
        return -1;
    const WordCount n = static_cast<WordCount>(proto.bits / 32);
    WordBuf store(3u * n);
    Word e = 0;
    if (!store.ok() || !op_.char2long(4, pub.exponent, 1, &e)) return -1;
    Word* mod = store.get();
    Word* x = mod + n;
    Word* y = mod + 2 * n;
    // The input is rejected unless it is numerically below the modulus.
    if (!op_.char2long(4u * n, pub.modulus, n, mod) || !op_.char2long(inLen, in, n, x) ||
        op_.Compare(x, mod, n) >= 0 || !op_.ModExp(y, x, &e, 1, mod, n))
        return -1;
    op_.long2char(n, y, outLen, out);
    return 0;
}

// Only the CRT parts are read; privateExponent may be null.
int RSA::Decrypt(R_RSA_PROTO_KEY proto, RSAPrivateKey priv, const unsigned char* in,
                 unsigned int inLen, unsigned char* out, unsigned int outLen) const
{
    WordCount n = 0, h = 0;
    if (!keySizes(proto, n, h) || !priv.prime1 || !priv.prime2 || !priv.exponent1 ||
        !priv.exponent2 || !priv.coefficient || !in || !out)
        return -1;
    // Layout is four n-word areas (c, pq, m, hq), then eight h-word areas.
    WordBuf store(4u * n + 8u * h);
    if (!store.ok()) return -1;
    Word* c = store.get();
    Word* pq = c + n;
    Word* m = c + 2 * n;
    Word* hq = c + 3 * n;
    Word* p = c + 4 * n;
    Word* q = p + h;
    Word* d1 = p + 2 * h;
    Word* d2 = p + 3 * h;
    Word* coef = p + 4 * h;
    Word* m1 = p + 5 * h;
    Word* m2 = p + 6 * h;
    Word* t = p + 7 * h;
    const unsigned int hl = 4u * h;
    // The bound p*q is computed from the primes, not read from a stored modulus.
    bool ok = op_.char2long(hl, priv.prime1, h, p) && op_.char2long(hl, priv.prime2, h, q) &&
              op_.char2long(hl, priv.exponent1, h, d1) &&
              op_.char2long(hl, priv.exponent2, h, d2) &&
              op_.char2long(hl, priv.coefficient, h, coef) && op_.char2long(inLen, in, n, c) &&
              op_.MulBigNum(pq, p, q, h) && op_.Compare(c, pq, n) < 0;
    // Garner: m = m2 + q * ((m1 - m2) * coef mod p).
    ok = ok && op_.Mod(t, c, n, p, h) && op_.ModExp(m1, t, d1, h, p, h) &&
         op_.Mod(t, c, n, q, h) && op_.ModExp(m2, t, d2, h, q, h) && op_.Mod(t, m2, h, p, h);
    // At this point m1 = c^d1 mod p, m2 = c^d2 mod q, and t = m2 mod p.
    if (!ok) return -1;
    // A nonzero borrow means m1 < t, and adding p wraps the word value back into range. For
    // example, with p = 11, m1 = 3 and t = 7, 3 - 7 borrows and adding 11 gives 7.
    if (op_.Sub(m1, m1, t, h) != 0) op_.Add(m1, m1, p, h);  // (m1 - m2) mod p
    if (!op_.ModMul(t, m1, coef, p, h) || !op_.MulBigNum(hq, t, q, h)) return -1;
    // m2 is widened to n words before hq is added. Since m2 <= q - 1 and the factor is at most p -
    // 1, the sum is at most p*q - 1, so it fits in n words.
    op_.SetZero(m, n);
    op_.Copy(m, m2, h);
    op_.Add(m, m, hq, n);
    op_.long2char(n, m, outLen, out);
    return 0;
}

}  // namespace tok::rsa
