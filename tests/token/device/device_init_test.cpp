// SPDX-License-Identifier: Apache-2.0
// Token initialisation end to end when the token answers 80 F4 directly
// (no button): a wrong or locked PIN changes nothing, 9000 initialises at
// once; no notice is shown in either case.
#include "device_fixture.h"

#include "token/card/c_card.h"
#include "token/config/DeviceConfigFile.h"

using devtest::DeviceTest;

TEST_F(DeviceTest, InitialisationAnsweredDirectlyByTheToken)
{
    const struct {
        unsigned status;
        int result;
    } cases[] = {
        // A refusal changes nothing; the last case initialises.
        {0x63C3, tok::E_T_PIN_INCORRECT},
        {0x6983, tok::E_T_PIN_LOCKED},
        {0x9000, 0},
    };
    auto dev = openDevice();
    ContainerInfo info;
    ASSERT_EQ(dev->createContainer(ByteArray("old"), info).code(), 0);
    ASSERT_EQ(dev->updateContainer(info).code(), 0);
    const tokemu::Bytes before = file(devtest::kP2);
    UKeyPin pin;
    pin = ByteArray("24681357");

    for (const auto& c : cases) {
        bus().withCard(0, [&](tokemu::Card& card) { card.options().initStatus = c.status; });
        UKeyError rc = dev->initToken(pin);
        EXPECT_EQ(rc.code(), c.result) << std::hex << c.status;
        std::vector<ContainerInfo> list;
        ASSERT_EQ(dev->enumContainers(list).code(), 0);
        if (c.result == 0) {
            EXPECT_EQ(file(devtest::kP2), devtest::bytes(DeviceConfigFile::factoryImage()));
            EXPECT_TRUE(list.empty());
        } else {
            EXPECT_EQ(rc.sw(), static_cast<int>(c.status));
            EXPECT_EQ(file(devtest::kP2), before);
            EXPECT_EQ(list.size(), 1u);
        }
    }
    EXPECT_EQ(responder_->requestCount(), 0u);  // no button: no notice

    // The token's user PIN is the one initialisation set.
    dev->close().code();
    opened_.clear();
    DeviceHandle h;
    ASSERT_TRUE(c_connectDevice(devtest::sg0(), h));
    EXPECT_EQ(c_verifyPin(h, PIN_TYPE_USER, pin), 0x9000);
    c_disconnectDevice(h);
}
