// SPDX-License-Identifier: Apache-2.0
// Test fixture for the SKF library in process: emulated tokens on the bus,
// the scripted pop-up program on a private channel directory, and the
// library's pauses recorded instead of slept. The tests call only the
// SKF_* exports (skf.h), as an application does.
#pragma once

#include "skf.h"

#include "sim/fixture/EmuTest.h"
#include "sim/popup/Responder.h"
#include "skf/api/CSkfInterfaceManager.h"
#include "skf/objects/SkfPause.h"
#include "token/popup/popup_paths.h"
#include "tok_settings.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skftest {

inline std::vector<unsigned>& pausedSeconds()
{
    static std::vector<unsigned> seconds;
    return seconds;
}
inline void recordSeconds(unsigned s) { pausedSeconds().push_back(s); }

inline void* handle(unsigned long long code) { return reinterpret_cast<void*>(code); }
inline unsigned long long code(const void* h) { return reinterpret_cast<unsigned long long>(h); }

/// The token's user PIN when it leaves the factory.
inline std::string defaultPin() { return tok::settings::kDefaultUserPin; }
constexpr const char* kAppName = "SAVIX_APPLICATION_SM2";

class SkfTest : public tokemu::EmuTest {
protected:
    void SetUp() override
    {
        EmuTest::SetUp();
        char tmpl[] = "/tmp/skf_api_test_XXXXXX";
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
        // PIN requests nobody scripted get the right PIN.
        responder_->setDefaultPin(defaultPin());
        pausedSeconds().clear();
        tok::skf::setPauseHook(&recordSeconds);
        CSkfInterfaceManager::setPauseHook([this](unsigned ms) {
            polls_.push_back(ms);
            if (onPoll_) onPoll_(polls_.size());
        });
    }

    void TearDown() override
    {
        for (void* h : connected_) SKF_DisConnectDev(h);
        connected_.clear();
        CSkfInterfaceManager::setPauseHook(nullptr);
        tok::skf::setPauseHook(nullptr);
        responder_.reset();
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
        EmuTest::TearDown();
    }

    /// Connects a token by name; the handle is disconnected at the end.
    DEVHANDLE connect(const char* name = "/dev/sg0")
    {
        DEVHANDLE h = nullptr;
        EXPECT_EQ(SKF_ConnectDev(const_cast<char*>(name), &h), SAR_OK) << name;
        if (h) connected_.push_back(h);
        return h;
    }

    HAPPLICATION openApp(DEVHANDLE dev)
    {
        HAPPLICATION app = nullptr;
        EXPECT_EQ(SKF_OpenApplication(dev, const_cast<char*>(kAppName), &app), SAR_OK);
        return app;
    }

    /// SKF_VerifyPIN with the pop-up answering pin.
    ULONG verify(HAPPLICATION app, const std::string& pin, ULONG* tries = nullptr)
    {
        responder_->pushPin(popsim::Action::pinReply(pin));
        ULONG left = 0;
        char ignored[] = "ignored";
        ULONG rv = SKF_VerifyPIN(app, 1, ignored, &left);
        if (tries) *tries = left;
        return rv;
    }

    HCONTAINER newContainer(HAPPLICATION app, const char* name)
    {
        HCONTAINER ctn = nullptr;
        EXPECT_EQ(SKF_CreateContainer(app, const_cast<char*>(name), &ctn), SAR_OK) << name;
        return ctn;
    }

    /// A container with an SM2 key pair that has signed once already, so
    /// the next signature depends on the login alone.
    HCONTAINER sm2Container(HAPPLICATION app, const char* name, ECCPUBLICKEYBLOB* pub = nullptr)
    {
        HCONTAINER ctn = newContainer(app, name);
        ECCPUBLICKEYBLOB blob{};
        EXPECT_EQ(SKF_GenECCKeyPair(ctn, SGD_SM2_1, &blob), SAR_OK);
        if (pub) *pub = blob;
        EXPECT_EQ(signSm2(ctn), SAR_OK);
        return ctn;
    }

    ULONG signSm2(HCONTAINER ctn, ECCSIGNATUREBLOB* sig = nullptr)
    {
        BYTE digest[32] = {1, 2, 3};
        ECCSIGNATUREBLOB local{};
        return SKF_ECCSignData(ctn, digest, sizeof digest, sig ? sig : &local);
    }

    /// PIN requests (window types 113, 115, 117) the pop-up has seen.
    std::size_t pinRequests() const
    {
        std::size_t n = 0;
        for (const auto& r : responder_->requests())
            if (r.wndType == 113 || r.wndType == 115 || r.wndType == 117) ++n;
        return n;
    }

    std::string base_;
    std::unique_ptr<popsim::Responder> responder_;
    std::vector<void*> connected_;
    std::vector<unsigned> polls_;
    /// Called with the number of polls so far at each pause of the event wait.
    std::function<void(std::size_t)> onPoll_;
};

}  // namespace skftest
