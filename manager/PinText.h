// SPDX-License-Identifier: Apache-2.0
// Manager tool: the text buffer into which a PIN dialog copies a confirmed
// PIN for the window. Wiped when it goes.
#pragma once

#include "utility/bytes/ByteArray.h"
#include "utility/secure/secure_wipe.h"

#include <cstring>

struct PinText {
    static constexpr unsigned int CAPACITY = 64;

    PinText() = default;
    ~PinText() { wipe(); }
    PinText(const PinText&) = delete;
    PinText& operator=(const PinText&) = delete;

    /// Copies the PIN with its terminating zero; false (left empty) when it
    /// does not fit.
    bool set(const ByteArray& pin)
    {
        wipe();
        if (pin.length() >= CAPACITY) return false;
        std::memcpy(text, pin.data(), pin.length());
        return true;
    }
    bool empty() const { return text[0] == '\0'; }
    void wipe() { tok::secure_wipe(text, sizeof text); }

    char text[CAPACITY] = {};
};
