// SPDX-License-Identifier: Apache-2.0
// Test helpers for the SM algorithm tests: hex conversion and a seeded
// byte generator for reproducible random inputs.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace smtest {

using Bytes = std::vector<unsigned char>;

inline Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string toHex(const unsigned char* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

inline Bytes randomBytes(std::mt19937& gen, std::size_t n)
{
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(gen());
    return b;
}

}  // namespace smtest
