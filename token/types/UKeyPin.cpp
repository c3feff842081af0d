// SPDX-License-Identifier: Apache-2.0
#include "token/types/UKeyPin.h"

UKeyPin::UKeyPin() : _encrypted(0), _pin(PIN_CAPACITY), _nonce(NONCE_CAPACITY) {}

// Delegating to the default constructor first gives both buffers their capacities before the
// assignment copies into them.
UKeyPin::UKeyPin(const UKeyPin& other) : UKeyPin() { *this = other; }

UKeyPin& UKeyPin::operator=(const UKeyPin& other)
{
    if (&other == this) return *this;
    _encrypted = other._encrypted;
    _pin = other._pin;
    _nonce = other._nonce;
    return *this;
}

UKeyPin& UKeyPin::operator=(const ByteArray& plain)
{
    // Marks the PIN as plain and drops any nonce left over from an earlier encrypted PIN.
    _encrypted = 0;
    _pin = plain;
    _nonce.clear();
    return *this;
}

UKeyPin::~UKeyPin() { clearPin(); }

void UKeyPin::clearPin()
{
    _encrypted = 0;
    _pin.clear();
    _nonce.clear();
}
