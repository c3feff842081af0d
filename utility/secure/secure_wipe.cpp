// SPDX-License-Identifier: Apache-2.0
#include "utility/secure/secure_wipe.h"

#include <string.h>

namespace tok {

void secure_wipe(void* p, std::size_t n) noexcept
{
    // explicit_bzero is reached only with a real pointer and a nonzero length.
    if (p != nullptr && n != 0)
        explicit_bzero(p, n);
}

}  // namespace tok
