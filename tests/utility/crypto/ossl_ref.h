// SPDX-License-Identifier: Apache-2.0
// Test helpers: OpenSSL's libcrypto as the reference for our big numbers,
// RSA and ciphers (inside tests only).
#pragma once

#include <openssl/bn.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "utility/crypto/rsa/BigNumOp.h"

namespace ref {

using Bytes = std::vector<unsigned char>;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using BnCtx = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

inline Bn bn() { return Bn(BN_new(), &BN_clear_free); }
inline BnCtx bnCtx() { return BnCtx(BN_CTX_new(), &BN_CTX_free); }

inline Bytes randomBytes(std::size_t n)
{
    Bytes b(n);
    if (n != 0) RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

inline Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

/// Big-endian bytes as a BIGNUM.
inline Bn fromBytes(const unsigned char* p, std::size_t n)
{
    Bn r = bn();
    BN_bin2bn(p, static_cast<int>(n), r.get());
    return r;
}
inline Bn fromBytes(const Bytes& b) { return fromBytes(b.data(), b.size()); }

/// BIGNUM as exactly n big-endian bytes.
inline Bytes toBytes(const BIGNUM* v, std::size_t n)
{
    Bytes b(n);
    BN_bn2binpad(v, b.data(), static_cast<int>(n));
    return b;
}

/// Word array (least significant word first) as a BIGNUM.
inline Bn fromWords(const tok::rsa::Word* w, std::size_t n)
{
    Bytes b(4 * n);
    tok::rsa::BigNumOp().long2char(static_cast<tok::rsa::WordCount>(n), w, 4 * n, b.data());
    return fromBytes(b);
}

/// BIGNUM into n words.
inline std::vector<tok::rsa::Word> toWords(const BIGNUM* v, std::size_t n)
{
    std::vector<tok::rsa::Word> w(n);
    const Bytes b = toBytes(v, 4 * n);
    tok::rsa::BigNumOp().char2long(4 * n, b.data(), static_cast<tok::rsa::WordCount>(n), w.data());
    return w;
}

inline bool equal(const BIGNUM* a, const BIGNUM* b) { return BN_cmp(a, b) == 0; }

}  // namespace ref
