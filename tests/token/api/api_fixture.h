// SPDX-License-Identifier: Apache-2.0
// Test fixture for the T_* interface: the device fixture's emulated token
// and scripted pop-up program, plus devices opened through T_OpenDevice
// that are closed again through T_RealCloseDevice at the end of each test,
// so that the process-wide registry starts every test empty.
#pragma once

#include "tests/token/device/device_fixture.h"
#include "token/api/T_interface.h"
#include "token/card/c_card.h"

#include <vector>

namespace tapitest {

inline DeviceDescription sg(unsigned n)
{
    DeviceDescription d;
    d._path = ByteArray(("/dev/sg" + std::to_string(n)).c_str());
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

inline UKeyPin plainPin(const char* text)
{
    UKeyPin pin;
    pin = ByteArray(text);
    return pin;
}

inline UKeyPin userPin() { return plainPin(tok::settings::kDefaultUserPin); }

class TApiTest : public devtest::DeviceTest {
protected:
    void TearDown() override
    {
        for (const Handle& h : handles_) (void)T_RealCloseDevice(h);
        handles_.clear();
        EXPECT_EQ(DeviceHandleManage::getInstance()->size(), 0u);
        DeviceTest::TearDown();
    }

    /// T_OpenDevice that must succeed; the Handle is closed after the test.
    Handle open(const DeviceDescription& d = devtest::sg0())
    {
        Handle h;
        EXPECT_EQ(T_OpenDevice(d, h).code(), 0);
        handles_.push_back(h);
        return h;
    }

    /// Generates an RSA-1024 key pair in each slot behind the library's back
    /// and records it in "P2" (slot 0x81 + i has its state at 8 + 3i).
    void keysBehindTheBack(std::initializer_list<unsigned char> slots)
    {
        UKeyPin pin = userPin();
        DeviceHandle h;
        ASSERT_TRUE(c_connectDevice(devtest::sg0(), h));
        ASSERT_EQ(c_verifyPin(h, PIN_TYPE_USER, pin), 0x9000);
        tokemu::Bytes p2 = file(devtest::kP2);
        for (unsigned char slot : slots) {
            ASSERT_EQ(c_generateKeyPair(h, slot, tok::ALGO_RSA1024), 0x9000);
            p2[8 + 3 * (slot - 0x81)] = tok::STATE_GEN_KEYPAIR;
        }
        c_disconnectDevice(h);
        setFile(devtest::kP2, p2);
    }

    std::vector<Handle> handles_;
};

}  // namespace tapitest
