// SPDX-License-Identifier: Apache-2.0
// Utility layer: the one wipe routine for memory that held PINs, keys or
// card traffic. Everything that frees such memory calls it.
#pragma once

#include <cstddef>

namespace tok {

/// Overwrites n bytes at p with zeros in a way the optimiser cannot drop.
/// A null pointer or n = 0 does nothing.
void secure_wipe(void* p, std::size_t n) noexcept;

}  // namespace tok
