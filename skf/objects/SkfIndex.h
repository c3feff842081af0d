// SPDX-License-Identifier: Apache-2.0
// SKF objects: the index rule of every SKF handle: the largest index in use
// plus one while it stays in range, else the lowest free index from 1.
#pragma once

#include <cstdint>
#include <vector>

namespace tok::skf {

/// A new index in 1..maxIndex given the indexes in use; false when none is free.
bool allocIndex(const std::vector<unsigned int>& used, unsigned int maxIndex, unsigned int& out);

/// The 32-bit code of an SKF handle, carried in a pointer-sized value.
inline unsigned long long handleCode(const void* h)
{
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h));
}
inline void* codeHandle(unsigned long long code)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(code));
}

}  // namespace tok::skf
