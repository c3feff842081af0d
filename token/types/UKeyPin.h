// SPDX-License-Identifier: Apache-2.0
// Token layer: a PIN on its way between a front end, a device and the pop-up
// program: plain PIN bytes, or a PIN transport block with the nonce of the
// request that produced it. An empty PIN asks the device to prompt the user.
#pragma once

#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

class UKeyPin {
public:
    static constexpr unsigned int PIN_CAPACITY = 512;
    static constexpr unsigned int NONCE_CAPACITY = 32;

    UKeyPin();
    UKeyPin(const UKeyPin& other);
    UKeyPin& operator=(const UKeyPin& other);
    /// Makes a plain PIN from bytes.
    UKeyPin& operator=(const ByteArray& plain);
    virtual ~UKeyPin();

    /// Forgets everything; the storage is zeroed.
    void clearPin();
    bool isEmpty() const { return _pin.isEmpty(); }

    unsigned char _encrypted;
    ByteArrayBuffer _pin;
    ByteArrayBuffer _nonce;
};
