// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: the host PIN key pair. Each process makes one
// RSA-1024 key pair (exponent 65537) when the library is loaded; every
// connection carries a copy, with which PIN transport blocks from the pop-up
// program are opened. All parts are big-endian, as the key generator makes them.
#pragma once

#include <cstdint>

/// The key pair as one plain 708-byte block inside a DeviceHandle.
struct PinKeyPair {
    unsigned char privateExponent[128];
    unsigned char spareComponent[128];
    unsigned char prime1[64];
    unsigned char prime2[64];
    unsigned char exponent1[64];
    unsigned char exponent2[64];
    unsigned char coefficient[64];
    std::uint32_t publicExponent;  // the 4 exponent bytes as the generator stores them
    unsigned char modulus[128];

    PinKeyPair();
    PinKeyPair(const PinKeyPair& other);
    PinKeyPair& operator=(const PinKeyPair& other);
    ~PinKeyPair();

    void wipe();
    /// False while the pair is all zero (never copied, or generation failed).
    bool usable() const;
};

/// The process's key pair: nine separately held parts in PinKeyPair order.
struct DevicePinKeyPair {
    unsigned char* parts[9];
};

/// Owner of the process-wide host PIN key pair.
class PinPairStaic {
public:
    /// The one instance; the pair is generated on first use, which a
    /// load-time initialiser makes happen before any caller runs.
    static const PinPairStaic& instance();

    /// False when key generation failed: PIN transport blocks cannot be
    /// opened, and the PIN flows must report it instead of trying.
    bool valid() const { return valid_; }
    /// Copies the pair into a connection's record (zero when not valid).
    void copyTo(PinKeyPair& out) const;

    PinPairStaic(const PinPairStaic&) = delete;
    PinPairStaic& operator=(const PinPairStaic&) = delete;

private:
    PinPairStaic();
    ~PinPairStaic();

    DevicePinKeyPair _pair;
    bool valid_;
};
