// SPDX-License-Identifier: Apache-2.0
// The device registry: Handles, lookups by path and object, the active
// device, shared ownership and use from several threads at once.
#include "token/device/DeviceHandleManage.h"
#include "token/device/UKeyDeviceV5.h"
#include "token/types/TokenResult.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Tests the shared device registry and the device's own object map. Each test builds devices with
// this helper and registers them through the fixture's add, which records every Handle so TearDown
// can remove it; the registry outlives single tests, so leftovers would change the size counts
// checked later. The tests then cover Handles, lookups by path and by object, the active device,
// ownership after removal and use from eight threads. The DeviceBase tests drive the secure-object
// map and session setup on a device that is never opened.
std::shared_ptr<UKeyDevice> device(const char* path)
{
    DeviceDescription d;
    d._path = path;
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return std::shared_ptr<UKeyDevice>(UKeyDevice::createInstance(d));
}

class RegistryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Removing a Handle a test already removed just returns false, as shown by the second
        // removal of hb, so cleanup stays harmless.
        for (Handle h : added_) reg().removeDevice(h);
    }
    DeviceHandleManage& reg() { return *DeviceHandleManage::getInstance(); }
    Handle add(const std::shared_ptr<UKeyDevice>& d)
    {
        // Adding the same object again returns its existing Handle, so added_ may hold duplicates;
        // the extra removal is a no-op.
        Handle h = reg().addDevice(d);
        added_.push_back(h);
        return h;
    }
    std::vector<Handle> added_;
};

}  // namespace

TEST_F(RegistryTest, HandlesLookupsAndTheActiveDevice)
{
    auto a = device("/dev/sg1"), b = device("/dev/sg2");
    const Handle ha = add(a);
    EXPECT_EQ(add(a), ha);  // the same object keeps its Handle
    const Handle hb = add(b);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(reg().size(), 2u);
    EXPECT_EQ(reg().getDevice(ha), a);
    EXPECT_EQ(reg().getDevice(hb), b);
    EXPECT_FALSE(reg().getDevice(Handle()));
    EXPECT_FALSE(reg().addDevice(nullptr).isValid());

    EXPECT_EQ(reg().getHandle(ByteArray("/dev/sg2")), hb);
    EXPECT_FALSE(reg().getHandle(ByteArray("/dev/sg9")).isValid());
    EXPECT_EQ(reg().getHandle(b.get()), hb);

    // The active device is the lowest id after an add.
    EXPECT_EQ(reg().getActiveDevice(), a);
    reg().setActiveDevice(b.get());
    EXPECT_EQ(reg().getActiveDevice(), b);
    // No device registered here has id 0, so this Handle matches nothing and the active device
    // stays b.
    reg().setActiveDevice(Handle::createHandle(Handle::KIND_DEVICE, 0));  // unknown: no change
    EXPECT_EQ(reg().getActiveDevice(), b);

    EXPECT_FALSE(reg().removeDevice(Handle::createHandle(Handle::KIND_DEVICE, 0)));
    EXPECT_EQ(reg().getActiveDevice(), b);
    EXPECT_TRUE(reg().removeDevice(hb));
    // Removing the active device leaves no device active; the registry does not fall back to a.
    EXPECT_FALSE(reg().getActiveDevice());
    EXPECT_FALSE(reg().removeDevice(hb));

    // A closed device has no path and is not found by it.
    EXPECT_EQ(a->close().code(), 0);
    EXPECT_FALSE(reg().getHandle(ByteArray("/dev/sg1")).isValid());
}

TEST_F(RegistryTest, ARemovedDeviceLivesOnWhileAHolderUsesIt)
{
    auto d = device("/dev/sg3");
    std::weak_ptr<UKeyDevice> watch = d;
    const Handle h = add(d);
    // From here the registry and, after the next line, held are the only owners; removal drops
    // only the registry's share.
    d.reset();
    auto held = reg().getDevice(h);  // an operation in progress
    EXPECT_TRUE(reg().removeDevice(h));
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(held->description()._path, ByteArray("/dev/sg3"));
    held.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(RegistryTest, ManyThreadsAddLookUpAndRemoveAtOnce)
{
    constexpr int kThreads = 8, kRounds = 300;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = "/dev/sg" + std::to_string(10 + t);
            for (int i = 0; i < kRounds; ++i) {
                auto d = device(path.c_str());
                // Add, addRef and the path lookup run under the lifecycle lock, as openLikeT does.
                // Each thread owns one path (sg10 to sg17), so getHandle must give this round's h.
                auto lifecycle = reg().lifecycleLock();
                const Handle h = reg().addDevice(d);
                d->addRef();
                if (reg().getHandle(ByteArray(path.c_str())) != h) ++failures;
                auto held = reg().getDevice(h);
                reg().setActiveDevice(held.get());
                (void)reg().getActiveDevice();
                // The lock is released first, so reduceRef and removal race with other threads.
                // reduceRef must give 0: a new device's count starts at 0 and went to 1 with the
                // single addRef above.
                lifecycle.unlock();
                if (held->reduceRef() != 0) ++failures;
                if (!reg().removeDevice(h)) ++failures;
                if (held->description()._path != ByteArray(path.c_str())) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Every round removed its own entry, so all 2400 adds (8 threads × 300 rounds) leave nothing
    // behind.
    EXPECT_EQ(reg().size(), 0u);
}

TEST(DeviceBase, ObjectMapReplacesAndLooksUpBySoId)
{
    DeviceDescription desc;
    UKeyDeviceV5 dev(desc);
    Handle h1, h2;
    auto* first = dev.createSoInstance(tok::OBJECT_TYPE_AUTH, 1);
    ASSERT_TRUE(dev.addSecureObject(first, h1));
    auto* second = dev.createSoInstance(tok::OBJECT_TYPE_AUTH, 1);
    // Same SO id 1 as first: the entry is replaced in place and keeps the Handle h1.
    ASSERT_TRUE(dev.addSecureObject(second, h2));  // first is deleted
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(dev.getSecureObject(h1), second);
    EXPECT_EQ(dev.getSecureObjectHandle(1), h1);
    EXPECT_FALSE(dev.getSecureObjectHandle(2).isValid());
    EXPECT_FALSE(dev.addSecureObject(nullptr, h1));
    EXPECT_EQ(dev.getSecureObject(Handle()), nullptr);
    EXPECT_EQ(dev.createSoInstance(tok::OBJECT_TYPE_AUTH, 3), nullptr);
    EXPECT_TRUE(dev.removeSecureObject(h2));
    EXPECT_FALSE(dev.removeSecureObject(h2));
    // After removeSecureObject the test deletes second itself; clearObjectMap then reports 0 on
    // the empty map.
    delete second;
    EXPECT_EQ(dev.clearObjectMap(), 0);
}

TEST(DeviceBase, SessionsOnACardlessDevice)
{
    UKeyDeviceV5 dev{DeviceDescription()};
    Handle s;
    const ByteArray key(static_cast<unsigned char>(1), 16);
    EXPECT_EQ(dev.symmCalcInit(true, 39, 1, 0, 0, key, ByteArray(), s).code(), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(dev.symmCalcInit(true, 99, 1, 0, 0, key, ByteArray(), s).code(), tok::E_T_NOT_SUPPORT);
    ASSERT_EQ(dev.hashCalcInit(s, 50).code(), 0);
    // The hash session id is the given value plus 0x1000: 50 + 4096 = 4146.
    EXPECT_EQ(s.getId(), 50 + 0x1000);
    // Updates need a connected device.
    EXPECT_EQ(dev.hashCalcUpdate(s, ByteArray("abc")).code(), tok::E_T_INVALID_HANDLE);
    // The qualified call skips virtual dispatch and runs the base version, which returns
    // E_T_NOT_SUPPORT.
    int defaults = dev.UKeyDevice::getPinRetryTimes(true);
    EXPECT_EQ(defaults, tok::E_T_NOT_SUPPORT);
}
