// SPDX-License-Identifier: Apache-2.0
// Test fixture for the SKF object layer: the T_* fixture's emulated token
// and scripted pop-up program, a device object on it with the application
// opened, the SKF pauses recorded instead of slept, and readers of the
// card's keys for OpenSSL.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "skf/objects/CDeviceObj.h"
#include "skf/objects/SkfIndex.h"
#include "skf/objects/SkfPause.h"
#include "tests/support/ossl_ref.h"
#include "tests/token/api/api_fixture.h"

namespace skftest {

using osslref::Bytes;

inline std::vector<unsigned>& pauses()
{
    static std::vector<unsigned> seen;
    return seen;
}
inline void recordPause(unsigned seconds) { pauses().push_back(seconds); }

inline Bytes bytes(const unsigned char* p, std::size_t n) { return Bytes(p, p + n); }
inline Bytes bytes(const ByteArray& a) { return bytes(a.data(), a.length()); }
inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline UKeyPin plainPin(const std::string& text)
{
    UKeyPin pin;
    if (!text.empty()) pin = ByteArray(text.c_str());
    return pin;
}

inline UKeyPin userPin() { return plainPin(tok::settings::kDefaultUserPin); }

constexpr unsigned long long kDevHandle = 0x80100000ull;

class SkfObjTest : public tapitest::TApiTest {
protected:
    void SetUp() override
    {
        TApiTest::SetUp();
        pauses().clear();
        tok::skf::setPauseHook(&recordPause);
        dev_.setInnerDevHandle(open());
        dev_.setExtDevHandle(tok::skf::codeHandle(kDevHandle));
    }
    void TearDown() override
    {
        tok::skf::setPauseHook(nullptr);
        dev_ = CDeviceObj();
        TApiTest::TearDown();
    }

    /// The token's application, opened and (when login) logged in with the
    /// default PIN.
    CApplicationObj* app(bool login = true)
    {
        void* h = nullptr;
        EXPECT_EQ(dev_.openApplication(const_cast<char*>(CDeviceObj::APPLICATION_NAME), &h),
                  SAR_OK);
        CApplicationObj* a = nullptr;
        EXPECT_TRUE(dev_.getAppObj(h, &a));
        if (login && a && !a->isLoggedIn()) {
            UKeyPin pin = userPin();
            unsigned retry = 0;
            EXPECT_EQ(a->verifyPIN(1, pin, &retry), SAR_OK);
        }
        return a;
    }

    /// A container created under name in the logged-in application; its handle.
    void* create(const std::string& name)
    {
        void* h = nullptr;
        EXPECT_EQ(app()->createContainer(const_cast<char*>(name.c_str()), 0, &h), SAR_OK);
        return h;
    }
    /// The open container of a handle (pointers do not survive changes of
    /// the application's container table; resolve again after them).
    CContainerObj* ctn(void* h)
    {
        CContainerObj* c = nullptr;
        EXPECT_TRUE(app()->getCtnObj(h, &c));
        return c;
    }
    void* openCtn(const std::string& name)
    {
        void* h = nullptr;
        EXPECT_EQ(app()->openContainer(const_cast<char*>(name.c_str()), &h), SAR_OK);
        return h;
    }

    /// Container records on the token.
    std::vector<ContainerInfo> records()
    {
        std::vector<ContainerInfo> all;
        EXPECT_EQ(T_EnumContainer(dev_.getInnerDevHandle(), all).code(), 0);
        return all;
    }
    bool hasRecord(const std::string& name)
    {
        const auto all = records();
        return std::any_of(all.begin(), all.end(), [&](const ContainerInfo& c) {
            return c._name.toByteArray() == ByteArray(name.c_str());
        });
    }

    void button(bool confirm, unsigned polls = 0)
    {
        bus().withCard(0, [&](tokemu::Card& c) { c.setButton(confirm, polls); });
    }
    /// The card's key in slot id.
    Bytes rsaModulus(int id)
    {
        Bytes m;
        bus().withCard(0, [&](tokemu::Card& c) { m = c.keySlot(id)->rsa.modulus(); });
        return m;
    }
    Bytes sm2XY(int id)
    {
        Bytes xy;
        bus().withCard(0, [&](tokemu::Card& c) { xy = c.keySlot(id)->sm2.publicXY(); });
        return xy;
    }
    Bytes sm2Private(int id)
    {
        Bytes d;
        bus().withCard(0, [&](tokemu::Card& c) { d = c.keySlot(id)->sm2.privateScalar(); });
        return d;
    }
    bool slotPresent(int id)
    {
        bool present = false;
        bus().withCard(0, [&](tokemu::Card& c) {
            const tokemu::KeySlot* s = c.keySlot(id);
            present = s && s->present();
        });
        return present;
    }
    /// Ids of the key-pair objects the token has in use.
    std::vector<int> keyObjects()
    {
        Handle list[16];
        unsigned count = 16;
        std::vector<int> ids;
        if (T_EnumObject(dev_.getInnerDevHandle(), 3, list, count).code() == 0)
            for (unsigned i = 0; i < count; ++i) ids.push_back(list[i].getId());
        return ids;
    }
    bool keyInUse(const Handle& key)
    {
        const auto ids = keyObjects();
        return std::find(ids.begin(), ids.end(), key.getId()) != ids.end();
    }
    std::string serial() const { return "EMU0000000000001"; }

    CDeviceObj dev_;
};

}  // namespace skftest
