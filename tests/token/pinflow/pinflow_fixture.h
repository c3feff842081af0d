// SPDX-License-Identifier: Apache-2.0
// Test fixture for the PIN flows: the device fixture (emulated token at
// /dev/sg0, scripted pop-up program) with card options per test group, the
// device's pauses recorded instead of slept, and readers for what crossed
// the bus and the pop-up channel.
#pragma once

#include "tests/token/device/device_fixture.h"
#include "token/card/c_card.h"
#include "token/popup/popup_protocol.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pinflow {

/// A device whose connection record a test may spoil.
class ProbeDevice : public UKeyDeviceV5 {
public:
    using UKeyDeviceV5::UKeyDeviceV5;
    /// As if the host PIN key pair had failed to generate.
    void dropHostKey() { m_hDev._pinKeyPair.wipe(); }
};

inline UKeyPin plainPin(const std::string& pin)
{
    UKeyPin p;
    if (!pin.empty()) p = ByteArray(pin.c_str());
    return p;
}

inline bool contains(const tokemu::Bytes& hay, const std::string& needle)
{
    return !needle.empty() &&
           std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

/// Window type, subCode and param of one pop-up request.
struct Seen {
    int wnd;
    unsigned subCode;
    unsigned param;
    bool operator==(const Seen& o) const
    {
        return wnd == o.wnd && subCode == o.subCode && param == o.param;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{" << s.wnd << "," << s.subCode << "," << s.param << "}";
}

// Requests as the pop-up program sees them.
constexpr Seen kAskPin{popup::WND_VERIFY_PIN, 0, popup::PROTECT_BLOCK_LENGTH};
constexpr Seen kAskChange{popup::WND_CHANGE_PIN, 0, popup::PROTECT_BLOCK_LENGTH};
constexpr Seen kAskFirstPin{popup::WND_INIT_PIN, 0, popup::PROTECT_BLOCK_LENGTH};
constexpr Seen kChangeNotice{popup::WND_PIN_NOTICE, popup::NOTICE_CHANGE_PIN, 0};
constexpr Seen kClose{popup::WND_CLOSE, 0, 0};
inline Seen triesNotice(unsigned tries) { return {popup::WND_PIN_NOTICE, popup::NOTICE_TRIES_LEFT, tries}; }
inline Seen triesMessage(unsigned tries) { return {popup::WND_MESSAGE, popup::MSG_RETRIES_LEFT, tries}; }

class PinFlowTest : public devtest::DeviceTest {
protected:
    tokemu::CardOptions cardOptions() const override { return options(); }
    /// Card options of the test group.
    virtual tokemu::CardOptions options() const { return {}; }

    /// A device opened on /dev/sg0 whose pauses are recorded in pauses_.
    std::shared_ptr<ProbeDevice> open()
    {
        auto d = std::make_shared<ProbeDevice>(devtest::sg0());
        EXPECT_EQ(d->open().code(), 0);
        d->setPauseHook([this](unsigned ms) { pauses_.push_back(ms); });
        opened_.push_back(d);
        clearLog();
        return d;
    }

    std::vector<Seen> seen() const
    {
        std::vector<Seen> out;
        for (const auto& r : responder_->requests()) out.push_back({r.wndType, r.subCode, r.param});
        return out;
    }

    /// Inner commands whose first bytes are the given header.
    int count(std::initializer_list<std::uint8_t> head)
    {
        int n = 0;
        for (const auto& c : commands())
            if (c.size() >= head.size() && std::equal(head.begin(), head.end(), c.begin())) ++n;
        return n;
    }
    /// Button polls (80 32) sent since the log was cleared.
    int polls() { return count({0x80, 0x32}); }
    /// PIN commands that carried a card PIN block (verify, change, unblock).
    int pinBlocks()
    {
        int n = 0;
        for (const auto& c : commands())
            if (c.size() > 5 && c[0] == 0x80 && (c[1] == 0x20 || c[1] == 0x24)) ++n;
        return n;
    }

    /// True when a PIN text appears anywhere on the bus (commands and
    /// answers, outer and inner) or in the pop-up records (both forms of
    /// every request and reply).
    bool seenInClear(const std::string& pin)
    {
        for (const auto& e : bus().apduLog(0)) {
            for (const auto* b : {&e.outer, &e.outerAnswer, &e.inner, &e.innerAnswer})
                if (contains(*b, pin)) return true;
        }
        for (const auto& r : responder_->requests()) {
            for (const auto* b : {&r.cipher, &r.plain, &r.payload, &r.replyPlain, &r.replyCipher})
                if (contains(*b, pin)) return true;
        }
        return false;
    }

    /// Whether pin is the token's user PIN now (checked on a connection
    /// of its own, after the devices are closed).
    bool userPinIs(const std::string& pin)
    {
        for (auto& d : opened_) d->close().code();
        opened_.clear();
        DeviceHandle h;
        if (!c_connectDevice(devtest::sg0(), h)) return false;
        int sw = c_verifyPin(h, PIN_TYPE_USER, plainPin(pin));
        bus().withCard(0, [](tokemu::Card& c) { c.setButton(true, 0); });
        ByteArray data;
        if (sw == 0x6F00) sw = c_getUserOperator(h, data);  // a token that wants the button
        c_disconnectDevice(h);
        return sw == 0x9000;
    }

    unsigned tries()
    {
        unsigned n = 0;
        bus().withCard(0, [&](tokemu::Card& c) { n = c.tries(1); });
        return n;
    }
    void button(bool confirm, unsigned pollsBefore)
    {
        bus().withCard(0, [=](tokemu::Card& c) { c.setButton(confirm, pollsBefore); });
    }

    std::vector<unsigned> pauses_;
};

/// Two tries: every user PIN check waits for the token's button.
class TwoTriesTest : public PinFlowTest {
protected:
    tokemu::CardOptions options() const override
    {
        tokemu::CardOptions o;
        o.maxTries = 2;
        return o;
    }
};

/// One try and no button: the first wrong PIN locks.
class OneTryTest : public PinFlowTest {
protected:
    tokemu::CardOptions options() const override
    {
        tokemu::CardOptions o;
        o.maxTries = 1;
        o.buttonVerifyTries = 0;
        return o;
    }
};

}  // namespace pinflow
