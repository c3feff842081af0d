// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: random probable primes for RSA keys. Candidates
// come from the kernel's random generator over the full byte range, are
// screened by trial division and then by Miller-Rabin with random bases.
// Uses BigNumOp only; never touches the process-wide rand() state.
#pragma once

#include "utility/crypto/rsa/BigNumOp.h"

namespace tok::rsa {

class GeneratePrime {
public:
    /// Rounds of Miller-Rabin, each with a fresh random base.
    static constexpr int kMillerRabinRounds = 8;

    /// Fills len bytes from the kernel's cryptographic generator; 0, or -1
    /// when it cannot deliver (buf then holds no usable bytes).
    int GenerateRandom(unsigned char* buf, unsigned int len) const;
    /// 1 when no odd prime from 3 to 251 divides p; 0 for null or divisible p.
    int TestSmallPrime(const Word* p, WordCount n) const;
    /// 1 for a probable prime, 0 for a composite, -1 when storage or random
    /// bytes are missing. p must be odd and above 3.
    int MillerRabinTest(const Word* p, WordCount n, int rounds) const;
    /// Two probable primes of n words with the top two bits set and
    /// gcd(prime - 1, e) = 1; q first, then p. 0, or -1 on failure.
    int GenRsaPrime(Word* p, Word* q, WordCount n, const Word* e, WordCount en) const;
    /// One probable prime of n words with the top bit set. 0, or -1.
    int GenPrime(Word* p, WordCount n) const;

private:
    int findPrime(Word* p, WordCount n, unsigned char topMask, const Word* e, WordCount en) const;
    int coprimeToExponent(const Word* p, WordCount n, const Word* e, WordCount en) const;
    int randomBase(Word* a, const Word* pMinus3, WordCount n) const;

    BigNumOp op_;
};

}  // namespace tok::rsa
