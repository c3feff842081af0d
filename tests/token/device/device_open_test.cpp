// SPDX-License-Identifier: Apache-2.0
// The V5 device against the emulated token: open and close with reference
// counts through the registry, refused device information, descriptors,
// the token lock, random bytes, token name and flags.
#include "device_fixture.h"

using devtest::DeviceTest;

namespace {

using Registry = DeviceHandleManage;

// What T_OpenDevice does: find an open device by path and probe it, or make
// and open a new one; count the holder and register it.
UKeyError openLikeT(const DeviceDescription& desc, Handle& out)
{
    Registry& reg = *Registry::getInstance();
    auto lifecycle = reg.lifecycleLock();
    Handle h = reg.getHandle(desc._path);
    std::shared_ptr<UKeyDevice> dev = h.isValid() ? reg.getDevice(h) : nullptr;
    if (dev) {
        ByteArray probe;
        if (dev->getRandom(16, probe) == 0) {
            dev->addRef();
            out = h;
            return 0;
        }
    } else {
        dev.reset(UKeyDevice::createInstance(desc));
    }
    UKeyError rc = dev->open();
    if (rc != 0) {
        if (h.isValid()) reg.removeDevice(h);
        return rc;
    }
    dev->addRef();
    out = reg.addDevice(dev);
    DeviceInfo info;
    (void)dev->getDeviceInfo(info);
    return 0;
}

// What T_CloseDevice does.
int closeLikeT(Handle h)
{
    Registry& reg = *Registry::getInstance();
    auto lifecycle = reg.lifecycleLock();
    auto dev = reg.getDevice(h);
    if (!dev) return -1;
    if (dev->reduceRef() < 1) {
        (void)dev->close();
        reg.removeDevice(h);
    }
    return 0;
}

}  // namespace

TEST_F(DeviceTest, OpenTwiceSharesOneConnectionAndTheSecondCloseDisconnects)
{
    clearLog();
    Handle a, b;
    ASSERT_EQ(openLikeT(devtest::sg0(), a).code(), 0);
    ASSERT_EQ(openLikeT(devtest::sg0(), b).code(), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(connections(), 1);
    auto dev = Registry::getInstance()->getDevice(a);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->refCount(), 2);

    ASSERT_EQ(closeLikeT(a), 0);
    EXPECT_TRUE(dev->connected());
    EXPECT_TRUE(Registry::getInstance()->getHandle(ByteArray("/dev/sg0")).isValid());

    ASSERT_EQ(closeLikeT(a), 0);
    EXPECT_FALSE(dev->connected());
    EXPECT_FALSE(Registry::getInstance()->getDevice(a));
    EXPECT_FALSE(Registry::getInstance()->getHandle(ByteArray("/dev/sg0")).isValid());
    EXPECT_EQ(closeLikeT(a), -1);
}

TEST_F(DeviceTest, ReopenAfterAFailedProbeKeepsTheHandleAndLeaksNoDescriptor)
{
    Handle h;
    ASSERT_EQ(openLikeT(devtest::sg0(), h).code(), 0);
    auto dev = Registry::getInstance()->getDevice(h);
    const int fds = devtest::settledOpenFds();
    // The probe's first exchange fails: the device is opened again.
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    clearLog();
    Handle again;
    ASSERT_EQ(openLikeT(devtest::sg0(), again).code(), 0);
    EXPECT_EQ(again, h);
    EXPECT_EQ(connections(), 1);
    EXPECT_TRUE(devtest::openFdsSettleAt(fds)) << devtest::openFds() << " open, expected " << fds;
    EXPECT_EQ(dev->refCount(), 2);
    ASSERT_EQ(closeLikeT(h), 0);
    ASSERT_EQ(closeLikeT(h), 0);
}

class RefusedInfoTest : public DeviceTest {
protected:
    tokemu::CardOptions cardOptions() const override
    {
        tokemu::CardOptions o;
        o.deviceInfoLength = 40;  // shorter than any device information
        return o;
    }
};

TEST_F(RefusedInfoTest, OpenFailsAndClosesItsTransport)
{
    // The lock file and the emulator's first connection stay open for the
    // process: count from after them.
    UKeyDeviceV5 warm(devtest::sg0());
    (void)warm.open();
    const int fds = devtest::settledOpenFds();
    UKeyDeviceV5 dev(devtest::sg0());
    UKeyError rc = dev.open();
    EXPECT_EQ(rc.code(), tok::E_T_GET_DEVICE_INFO);
    EXPECT_FALSE(dev.connected());
    EXPECT_TRUE(devtest::openFdsSettleAt(fds)) << devtest::openFds() << " open, expected " << fds;
    ByteArray out;
    EXPECT_EQ(dev.getRandom(8, out).code(), tok::E_T_INVALID_HANDLE);
}

TEST_F(DeviceTest, ADeviceDroppedWithoutCloseGivesBackItsDescriptor)
{
    // One orderly open and close first, so that what stays open for the
    // process (the token lock file) is in the count.
    openDevice()->close().code();
    const int fds = devtest::settledOpenFds();
    {
        UKeyDeviceV5 dev(devtest::sg0());
        ASSERT_EQ(dev.open().code(), 0);
        EXPECT_GT(devtest::openFds(), fds);
    }
    EXPECT_TRUE(devtest::openFdsSettleAt(fds)) << devtest::openFds() << " open, expected " << fds;
}

TEST_F(DeviceTest, OpenFailsForATokenThatIsNotThere)
{
    DeviceDescription d = devtest::sg0();
    d._path = "/dev/sg7";
    UKeyDeviceV5 dev(d);
    EXPECT_EQ(dev.open().code(), tok::E_T_CONNECT_DEVICE);
    EXPECT_FALSE(dev.connected());
}

TEST_F(DeviceTest, KeySlotWithoutDescriptionFailsTheOpen)
{
    // Slot 0x81 recorded as holding a key pair; the card describes the
    // slot, so make its answer unusable by recording an id the card has not.
    tokemu::Bytes p2 = file(devtest::kP2);
    p2[6] = 0x99;
    p2[8] = 0x02;
    setFile(devtest::kP2, p2);
    UKeyDeviceV5 dev(devtest::sg0());
    EXPECT_EQ(dev.open().code(), tok::E_T_FAIL);
    EXPECT_FALSE(dev.connected());
}

TEST_F(DeviceTest, GuardedOperationsFailWhenTheLockCannotBeTaken)
{
    auto dev = openDevice();
    RobustFileLock broken("/nonexistent-dir/token.lock");
    dev->setTokenLock(&broken);
    clearLog();
    ByteArray out;
    EXPECT_EQ(dev->getRandom(8, out).code(), tok::E_T_FAIL);
    ContainerInfo info;
    EXPECT_EQ(dev->createContainer(ByteArray("c"), info).code(), tok::E_T_FAIL);
    info._name = ByteArray("c");
    EXPECT_EQ(dev->updateContainer(info).code(), tok::E_T_FAIL);
    EXPECT_EQ(dev->close().code(), tok::E_T_FAIL);
    EXPECT_TRUE(commands().empty());
    dev->setTokenLock(nullptr);
    EXPECT_EQ(dev->getRandom(8, out).code(), 0);
}

TEST_F(DeviceTest, RandomNameInfoAndFlags)
{
    auto dev = openDevice();
    ByteArray r;
    ASSERT_EQ(dev->getRandom(40, r).code(), 0);
    EXPECT_EQ(r.length(), 40u);

    DeviceInfo info;
    ASSERT_EQ(dev->getDeviceInfo(info).code(), 0);
    EXPECT_EQ(info._serialNumber.toByteArray(), ByteArray("EMU0000000000001"));
    EXPECT_EQ(info._tokenName.toByteArray(), ByteArray("SAVIX Ukey"));

    ByteArray name("Work token");
    ASSERT_EQ(dev->setTokenName(name).code(), 0);
    const tokemu::Bytes p2 = file(devtest::kP2);
    EXPECT_EQ(tokemu::Bytes(p2.begin() + 127, p2.begin() + 138),
              devtest::bytes(ByteArray("Work token") + ByteArray(static_cast<unsigned char>(0), 1)));
    ByteArray tooLong(static_cast<unsigned char>('x'), 32);
    EXPECT_EQ(dev->setTokenName(tooLong).code(), tok::E_T_FAIL);
    ASSERT_EQ(dev->getDeviceInfo(info).code(), 0);
    EXPECT_EQ(info._tokenName.toByteArray(), name);

    bool on = false;
    ASSERT_EQ(dev->getQuickLoginConfig(on).code(), 0);
    EXPECT_TRUE(on);
    ASSERT_EQ(dev->setQuickLoginConfig(false).code(), 0);
    ASSERT_EQ(dev->getQuickLoginConfig(on).code(), 0);
    EXPECT_FALSE(on);
    EXPECT_EQ(file(devtest::kP2)[255], 2);

    bool cache = false;
    ASSERT_EQ(dev->setCacheFlag(false).code(), 0);
    ASSERT_EQ(dev->getCacheFlag(&cache).code(), 0);
    EXPECT_FALSE(cache);
    EXPECT_EQ(dev->getCacheFlag(nullptr).code(), tok::E_T_INVALID_PARAM);

    ASSERT_EQ(dev->close().code(), 0);
    EXPECT_EQ(dev->getDeviceInfo(info).code(), tok::E_T_INVALID_HANDLE);
    EXPECT_TRUE(dev->description()._path.isEmpty());
}
