// SPDX-License-Identifier: Apache-2.0
// Test fixture for the manager tool against emulated tokens: the device
// fixture's token at /dev/sg0 and scripted pop-up program, more tokens on
// request, tokens filled with containers and OpenSSL-made certificates, a
// user PIN set behind the library's back, and an offscreen application for
// the window. Every list the tool built is closed again after each test.
#pragma once

#include "manager/Form.h"
#include "manager/TkNode.h"
#include "tests/manager/modal_driver.h"
#include "tests/manager/test_certs.h"
#include "tests/token/device/device_fixture.h"
#include "token/api/T_interface.h"
#include "token/objects/algorithms.h"

#include <QApplication>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace admintest {

inline QApplication& qapp()
{
    static int argc = 1;
    static char arg0[] = "admin_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

/// Processes events until cond holds; false after the bound.
inline bool waitUntil(const std::function<bool()>& cond, int boundMs = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline DeviceDescription sgPath(unsigned n)
{
    DeviceDescription d;
    d._path = ByteArray(("/dev/sg" + std::to_string(n)).c_str());
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

/// Key pairs and certificates of one container.
struct ContainerPlan {
    std::vector<unsigned char> signCert;  ///< empty: no signing key pair
    std::vector<unsigned char> exCert;    ///< empty: no exchange key pair
};

class AdminTest : public devtest::DeviceTest {
protected:
    static constexpr const char* kPin = "abc123";

    void SetUp() override
    {
        qapp();
        DeviceTest::SetUp();
        setUserPin(0, kPin);
        Devsize = 0;
    }
    void TearDown() override
    {
        closeList();
        DeviceTest::TearDown();
    }
    tokemu::CardOptions cardOptions() const override
    {
        tokemu::CardOptions o;
        o.buttonOnChange = false;
        o.certFileSize = 8192;
        return o;
    }

    /// Plugs token n at /dev/sg<n> (port n + 1), its PIN already changed.
    int plug(unsigned n, bool changedPin = true)
    {
        tokemu::CardOptions o = cardOptions();
        char serial[17];
        std::snprintf(serial, sizeof serial, "EMU%013u", n + 1);
        o.serial = serial;
        const int id = plugToken(n, o, n + 1);
        if (changedPin) setUserPin(id, kPin);
        return id;
    }

    /// Sets the user PIN of a token directly on its card, with the card's
    /// flag saying whether it is still the factory PIN.
    void setUserPin(int id, const std::string& pin, bool factory = false)
    {
        const std::string path = base_ + "/card.state";
        bus().withCard(id, [&](tokemu::Card& c) {
            ASSERT_TRUE(c.save(path));
            std::ifstream in(path);
            std::stringstream out;
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("user_pin ", 0) == 0) {
                    line = "user_pin ";
                    for (unsigned char ch : pin) {
                        char hex[3];
                        std::snprintf(hex, sizeof hex, "%02x", ch);
                        line += hex;
                    }
                } else if (line.rfind("default_pin_flag ", 0) == 0) {
                    line = factory ? "default_pin_flag 1" : "default_pin_flag 0";
                }
                out << line << "\n";
            }
            in.close();
            std::ofstream(path) << out.str();
            ASSERT_TRUE(c.load(path));
        });
    }

    /// Fills a token with containers through the token interface.
    void fill(unsigned n, const std::vector<ContainerPlan>& plans, const std::string& pin = kPin)
    {
        Handle h;
        ASSERT_EQ(T_OpenDevice(sgPath(n), h).code(), 0);
        UKeyPin userPin;
        userPin = ByteArray(pin.c_str());
        int i = 0;
        for (const ContainerPlan& plan : plans) {
            ContainerInfo info;
            const std::string name = "c" + std::to_string(i++);
            ASSERT_EQ(T_CreateContainer(h, ByteArray(name.c_str()), info).code(), 0);
            info._soType = ContainerInfo::SO_TYPE_RSA;
            if (!plan.signCert.empty()) info._hSignObj = keyWithCert(h, userPin, plan.signCert);
            if (!plan.exCert.empty()) info._hExObj = keyWithCert(h, userPin, plan.exCert);
            ASSERT_EQ(T_UpdateContainerInfo(h, info).code(), 0);
        }
        ASSERT_EQ(T_CloseDevice(h).code(), 0);
    }

    /// Closes and frees whatever list the tool built.
    static void closeList()
    {
        for (DevNode* node : DevNode::s_DevNodeList) {
            (void)T_RealCloseDevice(node->hDev);
            delete node;
        }
        DevNode::s_DevNodeList.clear();
        DevNode::freeRetired();
    }

    static std::vector<std::string> holders(const DevNode* node)
    {
        std::vector<std::string> out;
        for (const CertNode* c : node->certs) out.push_back(c->holder);
        return out;
    }

private:
    static Handle keyWithCert(const Handle& h, UKeyPin& pin, const std::vector<unsigned char>& cert)
    {
        Handle key;
        EXPECT_EQ(T_GetIdleObject(h, 3, key, pin).code(), 0);
        EXPECT_EQ(T_GenKeyPair(h, key, tok::ALGOTYPE_RSA1024, pin).code(), 0);
        const UKeyError rc =
            T_WriteCert(h, key, ByteArray(cert.data(), static_cast<unsigned>(cert.size())), pin);
        EXPECT_EQ(rc.code(), 0) << "certificate of " << cert.size() << " bytes";
        return key;
    }
};

}  // namespace admintest
