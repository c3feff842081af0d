// SPDX-License-Identifier: Apache-2.0
// Test fixture for device objects: one emulated token at /dev/sg0, a
// scripted pop-up program on a private channel directory, and helpers that
// open and close devices the way the T_* interface does (registry plus
// reference count) and read the token's files.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/fixture/EmuTest.h"
#include "sim/popup/Responder.h"
#include "token/device/DeviceHandleManage.h"
#include "token/device/UKeyDeviceV5.h"
#include "token/popup/popup_paths.h"
#include "token/types/TokenResult.h"
#include "tok_settings.h"

#include <dirent.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

namespace devtest {

constexpr std::uint16_t kP2 = 0x5032;

inline DeviceDescription sg0()
{
    DeviceDescription d;
    d._path = "/dev/sg0";
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

inline ByteArray bytes(const tokemu::Bytes& b)
{
    return ByteArray(b.data(), static_cast<unsigned>(b.size()));
}

inline tokemu::Bytes bytes(const ByteArray& a)
{
    return tokemu::Bytes(a.data(), a.data() + a.length());
}

/// Open file descriptors of this process.
inline int openFds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

/// The descriptor count once it has stopped moving: the emulator's thread
/// accepts and closes its ends of device connections a moment after ours.
inline int settledOpenFds()
{
    int last = openFds();
    for (int steady = 0, i = 0; steady < 5 && i < 200; ++i) {
        usleep(10000);
        const int now = openFds();
        steady = now == last ? steady + 1 : 0;
        last = now;
    }
    return last;
}

/// Whether the descriptor count comes back to `expected` (or below). The emulator's
/// server end of a device connection is closed by its own thread shortly
/// after the client end, so a closed connection is given a moment to show;
/// a leaked descriptor never does.
inline bool openFdsSettleAt(int expected)
{
    for (int i = 0; i < 200; ++i) {
        if (openFds() <= expected) return true;
        usleep(10000);
    }
    return false;
}

class DeviceTest : public tokemu::EmuTest {
protected:
    void SetUp() override
    {
        EmuTest::SetUp();
        ASSERT_EQ(plugToken(0, cardOptions()), 0);
        char tmpl[] = "/tmp/device_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        popup::PopupConfig config;
        config.dir = base_ + "/chan";
        config.programPath.clear();
        config.openWaitMs = 300;
        config.retryStepMs = 10;
        config.livenessMs = 50;
        popup::setPopupConfig(config);
        responder_ = std::make_unique<popsim::Responder>(config.dir);
        ASSERT_TRUE(responder_->ready());
        ASSERT_TRUE(responder_->start());
    }
    void TearDown() override
    {
        for (auto& d : opened_) d->close().code();
        opened_.clear();
        responder_.reset();
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
        EmuTest::TearDown();
    }
    virtual tokemu::CardOptions cardOptions() const { return {}; }

    /// A new device opened on /dev/sg0 (closed again at the end of the test).
    std::shared_ptr<UKeyDeviceV5> openDevice()
    {
        auto d = std::make_shared<UKeyDeviceV5>(sg0());
        UKeyError rc = d->open();
        EXPECT_EQ(rc.code(), 0);
        opened_.push_back(d);
        return d;
    }

    tokemu::Bytes file(std::uint16_t fid)
    {
        tokemu::Bytes out;
        bus().withCard(0, [&](tokemu::Card& c) {
            if (const tokemu::Bytes* f = c.file(fid)) out = *f;
        });
        return out;
    }
    void setFile(std::uint16_t fid, const tokemu::Bytes& content)
    {
        bus().withCard(0, [&](tokemu::Card& c) { ASSERT_TRUE(c.setFile(fid, content)); });
    }
    /// Inner commands since the last clearLog().
    std::vector<tokemu::Bytes> commands()
    {
        std::vector<tokemu::Bytes> out;
        for (const auto& e : bus().apduLog(0)) out.push_back(e.wrapped ? e.inner : e.outer);
        return out;
    }
    /// Channel set-ups seen (80 71 00 02: the first command of a connection).
    int connections()
    {
        int n = 0;
        for (const auto& c : commands())
            if (c.size() >= 4 && c[0] == 0x80 && c[1] == 0x71 && c[3] == 0x02) ++n;
        return n;
    }
    void clearLog()
    {
        bus().withCard(0, [](tokemu::Card& c) { c.clearLog(); });
    }

    std::string base_;
    std::unique_ptr<popsim::Responder> responder_;
    std::vector<std::shared_ptr<UKeyDeviceV5>> opened_;
};

}  // namespace devtest
