// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: heap working storage for big numbers. Allocation
// never throws (a missing buffer is reported by ok()), and the words are
// wiped before release because they may hold primes or private exponents.
#pragma once

#include <new>

#include "utility/crypto/rsa/BigNumOp.h"
#include "utility/secure/secure_wipe.h"

namespace tok::rsa {

class WordBuf {
public:
    explicit WordBuf(unsigned int n) : n_(n), p_(new (std::nothrow) Word[n == 0 ? 1 : n]())
    {
    }
    ~WordBuf()
    {
        if (p_ != nullptr) tok::secure_wipe(p_, sizeof(Word) * (n_ == 0 ? 1 : n_));
        delete[] p_;
    }
    WordBuf(const WordBuf&) = delete;
    WordBuf& operator=(const WordBuf&) = delete;

    bool ok() const { return p_ != nullptr; }
    Word* get() const { return p_; }
    unsigned int size() const { return n_; }

private:
    unsigned int n_;
    Word* p_;
};

}  // namespace tok::rsa
