// SPDX-License-Identifier: Apache-2.0
// Test fixture for the key-pair operations of the V5 device: one emulated
// token opened by a device object, the user PIN in hand, and helpers that
// make a key, read its public key as OpenSSL sees it and pick commands out
// of the token's APDU log.
#pragma once

#include "device_fixture.h"
#include "key_ossl.h"
#include "token/objects/AsymmObjectV5.h"

#include <map>

namespace keytest {

using objtest::Bytes;

inline UKeyPin userPin()
{
    UKeyPin pin;
    pin = ByteArray(tok::settings::kDefaultUserPin);
    return pin;
}

/// Owns an OpenSSL key.
struct PKey {
    explicit PKey(EVP_PKEY* k = nullptr) : key(k) {}
    ~PKey() { EVP_PKEY_free(key); }
    PKey(const PKey&) = delete;
    PKey& operator=(const PKey&) = delete;
    EVP_PKEY* key;
};

class KeysTest : public devtest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure()) return;
        dev_ = openDevice();
    }

    /// A fresh key of algType in the lowest idle slot.
    Handle newKey(int algType)
    {
        Handle h;
        UKeyPin none;
        EXPECT_EQ(dev_->getIdleObject(3, h, none).code(), 0);
        UKeyPin pin = userPin();
        EXPECT_EQ(dev_->genKeyPair(h, algType, pin).code(), 0);
        return h;
    }

    /// The public key as the library reports it (attribute CKA_MODULUS).
    Bytes publicKey(Handle h)
    {
        std::map<int, ByteArrayBuffer> attrs;
        attrs[AsymmObjectV5::ATTR_MODULUS] = ByteArrayBuffer();
        UKeyPin none;
        EXPECT_EQ(dev_->readSecureObjectAttributes(h, attrs, none).code(), 0);
        const ByteArrayBuffer& b = attrs[AsymmObjectV5::ATTR_MODULUS];
        return Bytes(b.data(), b.data() + b.length());
    }

    /// OpenSSL's view of the key behind h.
    EVP_PKEY* opensslKey(Handle h, bool sm2)
    {
        Bytes pub = publicKey(h);
        if (sm2) return objtest::sm2FromCard(pub);
        pub.insert(pub.end(), {0x00, 0x01, 0x00, 0x01});
        return objtest::rsaFromCard(pub);
    }

    /// State of an SO id in the token's SO state table ("P2"); -1 when absent.
    int p2State(unsigned soId)
    {
        const tokemu::Bytes p2 = file(devtest::kP2);
        for (std::size_t i = 0; i + 2 < 126 && p2[i] != 0; i += 3)
            if (p2[i] == soId) return p2[i + 2];
        return -1;
    }

    /// Inner commands of the log with this CLA INS P1 P2 prefix.
    std::vector<tokemu::Bytes> commandsStarting(std::initializer_list<unsigned char> head)
    {
        std::vector<tokemu::Bytes> out;
        const tokemu::Bytes h(head);
        for (const auto& c : commands())
            if (c.size() >= h.size() && std::equal(h.begin(), h.end(), c.begin())) out.push_back(c);
        return out;
    }

    /// Window types the pop-up program was asked to show, in order.
    std::vector<int> windows()
    {
        std::vector<int> out;
        for (const auto& r : responder_->requests()) out.push_back(r.wndType);
        return out;
    }

    std::shared_ptr<UKeyDeviceV5> dev_;
};

}  // namespace keytest
