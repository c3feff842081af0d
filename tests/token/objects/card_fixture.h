// SPDX-License-Identifier: Apache-2.0
// Test fixture for objects that talk to a card: one emulated token at
// /dev/sg0, connected through the card command interface, with helpers to
// read and set its files and to look at the commands it received.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/fixture/EmuTest.h"
#include "token/card/c_card.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace objtest {

class CardTest : public tokemu::EmuTest {
protected:
    static constexpr std::uint16_t kP2 = 0x5032;

    void SetUp() override
    {
        EmuTest::SetUp();
        ASSERT_EQ(plugToken(0, cardOptions()), 0);
        connect();
    }
    void TearDown() override
    {
        if (h_._hTransport) c_disconnectDevice(h_);
        EmuTest::TearDown();
    }
    virtual tokemu::CardOptions cardOptions() const { return {}; }

    void connect()
    {
        DeviceDescription d;
        d._path = "/dev/sg0";
        d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
        ASSERT_TRUE(c_connectDevice(d, h_));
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
        bool ok = false;
        bus().withCard(0, [&](tokemu::Card& c) { ok = c.setFile(fid, content); });
        ASSERT_TRUE(ok);
    }
    /// Replaces a file with one of another size (the card restarts, so the
    /// connection is set up again).
    void replaceFile(std::uint16_t fid, const tokemu::Bytes& content)
    {
        char path[] = "/tmp/objtest-card-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        const std::string line = "file " + std::to_string(fid) + " " + tokemu::toHex(content) + "\n";
        ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(fd);
        bool ok = false;
        bus().withCard(0, [&](tokemu::Card& c) { ok = c.load(path); });
        std::remove(path);
        ASSERT_TRUE(ok);
        c_disconnectDevice(h_);
        connect();
    }
    /// The inner (unwrapped) commands sent since the last clearLog().
    std::vector<tokemu::Bytes> commands()
    {
        std::vector<tokemu::Bytes> out;
        for (const auto& e : bus().apduLog(0)) out.push_back(e.wrapped ? e.inner : e.outer);
        return out;
    }
    void clearLog()
    {
        bus().withCard(0, [](tokemu::Card& c) { c.clearLog(); });
    }
    template <class Fn>
    void withCard(Fn fn)
    {
        bus().withCard(0, fn);
    }

    DeviceHandle h_;
};

}  // namespace objtest
