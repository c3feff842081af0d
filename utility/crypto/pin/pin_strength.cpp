// SPDX-License-Identifier: Apache-2.0
// Utility layer: PIN strength rating. Bytes are classified by explicit ASCII
// ranges on their unsigned value, so neither the locale nor the signedness
// of char changes the result; bytes of 0x80 and above count as "others".
#include "utility/crypto/pin/pin_strength.h"

#include <cstring>

int getPinIntensity(const char* pin)
{
    if (pin == nullptr || std::strlen(pin) < 6) return -1;
    bool lower = false, upper = false, digit = false, other = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pin); *p != 0; ++p) {
        const unsigned char c = *p;
        if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            other = true;
    }
    const bool letter = lower || upper;
    const int classes = (letter ? 1 : 0) + (digit ? 1 : 0) + (other ? 1 : 0);
    if (classes < 3) return classes;
    return lower && upper ? 0 : 3;
}
