// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: prime search. A random odd start with its top
// bits set, then steps of 4 until a candidate passes the trial divisions,
// the exponent condition and Miller-Rabin. The random bytes come from
// getrandom(); rand() would make keys predictable and disturb the host.
#include "utility/crypto/rsa/GeneratePrime.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "utility/crypto/rsa/WordBuf.h"

namespace tok::rsa {

namespace {

constexpr Word kSmallPrimes[53] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

// Fresh random starts before the search gives up, and steps per start.
constexpr int kMaxStarts = 64;
constexpr int kMaxSteps = 1 << 14;

// Odd primes below 2048 for the search's sieve (a superset of the table
// above): each candidate is screened by residues updated as it moves.
constexpr unsigned int kSieveLimit = 2048;
struct SieveTable {
    Word primes[kSieveLimit / 2];
    unsigned int count = 0;
    SieveTable()
    {
        bool composite[kSieveLimit] = {};
        for (Word i = 3; i < kSieveLimit; i += 2) {
            if (composite[i]) continue;
            primes[count++] = i;
            for (Word j = i * i; j < kSieveLimit; j += 2 * i) composite[j] = true;
        }
    }
};

const SieveTable& sieveTable()
{
    static const SieveTable table;
    return table;
}

Word modWord(const Word* p, WordCount n, Word s)
{
    std::uint64_t r = 0;
    for (WordCount i = n; i > 0; --i) r = ((r << 32) | p[i - 1]) % s;
    return static_cast<Word>(r);
}

}  // namespace

int GeneratePrime::GenerateRandom(unsigned char* buf, unsigned int len) const
{
    unsigned int done = 0;
    while (done < len) {
        const ssize_t got = getrandom(buf + done, len - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<unsigned int>(got);
    }
    return 0;
}

int GeneratePrime::TestSmallPrime(const Word* p, WordCount n) const
{
    if (p == nullptr) return 0;
    for (Word s : kSmallPrimes)
        if (modWord(p, n, s) == 0) return 0;
    return 1;
}

int GeneratePrime::randomBase(Word* a, const Word* pMinus3, WordCount n) const
{
    // 64 extra random bits make the reduction's bias negligible.
    const WordCount wn = static_cast<WordCount>(n + 2u);
    WordBuf wide(wn);
    if (!wide.ok()) return -1;
    unsigned char bytes[4 * (kMaxModulusWords + 2)];
    if (4u * wn > sizeof bytes || GenerateRandom(bytes, 4u * wn) != 0) return -1;
    op_.char2long(4u * wn, bytes, wn, wide.get());
    tok::secure_wipe(bytes, sizeof bytes);
    if (!op_.Mod(a, wide.get(), wn, pMinus3, n)) return -1;
    Word two[1] = {2};
    WordBuf twoN(n);
    if (!twoN.ok()) return -1;
    op_.Copy(twoN.get(), two, 1);
    op_.Add(a, a, twoN.get(), n);  // a in [2, p - 2]
    return 0;
}

int GeneratePrime::MillerRabinTest(const Word* p, WordCount n, int rounds) const
{
    n = op_.SigLen(p, n);
    if (n == 0 || (p[0] & 1u) == 0) return 0;
    WordBuf store(5u * n);
    if (!store.ok()) return -1;
    Word* pm1 = store.get();
    Word* d = pm1 + n;
    Word* pm3 = pm1 + 2 * n;
    Word* y = pm1 + 3 * n;
    Word* base = pm1 + 4 * n;
    op_.Copy(pm1, p, n);
    op_.DEC(pm1, n);
    op_.Copy(pm3, pm1, n);
    op_.DEC(pm3, n);
    op_.DEC(pm3, n);
    if (op_.IsZero(pm3, n)) return 0;  // p = 3: below the sizes searched here
    unsigned int s = 0;  // p - 1 = d * 2^s with d odd
    while (((pm1[s / 32] >> (s % 32)) & 1u) == 0) ++s;
    op_.SetZero(d, n);
    for (unsigned int i = s / 32; i < n; ++i) d[i - s / 32] = pm1[i];
    op_.RightShift(d, d, s % 32, n);
    for (int round = 0; round < rounds; ++round) {
        if (randomBase(base, pm3, n) != 0 || !op_.ModExp(y, base, d, n, p, n)) return -1;
        if ((y[0] == 1 && op_.SigLen(y, n) == 1) || op_.Compare(y, pm1, n) == 0) continue;
        bool witness = true;
        for (unsigned int j = 1; j < s && witness; ++j) {
            if (!op_.ModMul(y, y, y, p, n)) return -1;
            if (op_.Compare(y, pm1, n) == 0) witness = false;
            else if (y[0] == 1 && op_.SigLen(y, n) == 1) break;
        }
        if (witness) return 0;
    }
    return 1;
}

int GeneratePrime::coprimeToExponent(const Word* p, WordCount n, const Word* e,
                                     WordCount en) const
{
    if (e == nullptr) return 1;
    WordBuf store(3u * n);
    if (!store.ok()) return -1;
    Word* pm1 = store.get();
    Word* eN = pm1 + n;
    Word* g = pm1 + 2 * n;
    op_.Copy(pm1, p, n);
    op_.DEC(pm1, n);
    op_.Copy(eN, e, en);
    if (!op_.gcd(g, pm1, eN, n)) return -1;
    return g[0] == 1 && op_.SigLen(g, n) == 1 ? 1 : 0;
}

int GeneratePrime::findPrime(Word* p, WordCount n, unsigned char topMask, const Word* e,
                             WordCount en) const
{
    if (p == nullptr || n == 0 || n > kMaxModulusWords || en > n) return -1;
    const SieveTable& sieve = sieveTable();
    WordBuf cand(n), four(n);
    Word residue[kSieveLimit / 2];
    unsigned char bytes[4 * kMaxModulusWords];
    if (!cand.ok() || !four.ok()) return -1;
    four.get()[0] = 4;
    int result = -1;
    for (int start = 0; start < kMaxStarts && result == -1; ++start) {
        if (GenerateRandom(bytes, 4u * n) != 0) break;
        bytes[0] |= topMask;
        bytes[4u * n - 1] |= 0x01;
        op_.char2long(4u * n, bytes, n, cand.get());
        for (unsigned int i = 0; i < sieve.count; ++i)
            residue[i] = modWord(cand.get(), n, sieve.primes[i]);
        for (int step = 0; step < kMaxSteps; ++step) {
            bool survives = true;
            for (unsigned int i = 0; i < sieve.count && survives; ++i) survives = residue[i] != 0;
            if (survives) {
                int r = coprimeToExponent(cand.get(), n, e, en);
                if (r == 1) r = MillerRabinTest(cand.get(), n, kMillerRabinRounds);
                if (r != 0) {  // found, or the tests could not run
                    if (r == 1) op_.Copy(p, cand.get(), n);
                    result = r == 1 ? 0 : -2;
                    break;
                }
            }
            for (unsigned int i = 0; i < sieve.count; ++i)
                residue[i] = (residue[i] + 4) % sieve.primes[i];
            // A carry out of the top word (or a lost top bit) needs a fresh start.
            if (op_.Add(cand.get(), cand.get(), four.get(), n) != 0) break;
            if ((cand.get()[n - 1] & (static_cast<Word>(topMask) << 24)) !=
                static_cast<Word>(topMask) << 24)
                break;
        }
    }
    tok::secure_wipe(bytes, sizeof bytes);
    tok::secure_wipe(residue, sizeof residue);
    return result == 0 ? 0 : -1;
}

int GeneratePrime::GenRsaPrime(Word* p, Word* q, WordCount n, const Word* e, WordCount en) const
{
    if (e == nullptr || en == 0) return -1;
    if (findPrime(q, n, 0xC0, e, en) != 0) return -1;
    return findPrime(p, n, 0xC0, e, en);
}

int GeneratePrime::GenPrime(Word* p, WordCount n) const
{
    return findPrime(p, n, 0x80, nullptr, 0);
}

}  // namespace tok::rsa
