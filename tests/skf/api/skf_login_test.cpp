// SPDX-License-Identifier: Apache-2.0
// SKF exports against emulated tokens: PIN verification, change and
// clearing, and the login they leave behind. A verification allows one
// signature without a new PIN entry; the cached PIN belongs to the token
// that verified it and goes when the last connection to that token closes.
#include "tests/skf/api/skf_fixture.h"

#include <cstring>
#include <functional>

namespace {

using popsim::Action;
using skftest::code;
using skftest::defaultPin;
using skftest::handle;
using skftest::SkfTest;

constexpr const char* kWrongPin = "00000000";

TEST_F(SkfTest, VerifyPinAsksThePopupWhateverTheCallerPasses)
{
    plugToken(0);
    HAPPLICATION app = openApp(connect());
    ULONG tries = 0;
    // A wrong PIN, then the user cancels: the tries left come back.
    responder_->pushPin(Action::pinReply(kWrongPin));
    responder_->pushPin(Action::cancel());
    char shortText[] = "123";
    EXPECT_EQ(SKF_VerifyPIN(app, 1, shortText, &tries), SAR_USER_CANCELLED);
    EXPECT_EQ(tries, 5u);
    EXPECT_EQ(pinRequests(), 2u);
    // The text the caller passes is never the PIN.
    EXPECT_EQ(SKF_VerifyPIN(app, 1, shortText, &tries), SAR_OK);
    EXPECT_EQ(pinRequests(), 3u);

    ULONG most = 0, left = 0;
    BYTE isDefault[2] = {0xAA, 0xAA};
    ASSERT_EQ(SKF_GetPINInfo(app, 1, &most, &left, isDefault), SAR_OK);
    EXPECT_EQ(most, 6u);
    EXPECT_EQ(left, 6u);
    EXPECT_EQ(isDefault[0], 1);
    EXPECT_EQ(isDefault[1], 0xAA);  // exactly one byte written
    // The administrator PIN is not offered; the login ends.
    EXPECT_EQ(SKF_VerifyPIN(app, 0, shortText, &tries), SAR_NOTSUPPORTYETERR);
}

TEST_F(SkfTest, LockedPinIsPassedThrough)
{
    tokemu::CardOptions card;
    card.maxTries = 1;
    card.buttonVerifyTries = 0;
    plugToken(0, card);
    HAPPLICATION app = openApp(connect());
    ULONG tries = 9;
    EXPECT_EQ(verify(app, kWrongPin, &tries), 0x8105u);
    EXPECT_EQ(tries, 0u);
    // Locked before anything is asked.
    EXPECT_EQ(verify(app, defaultPin(), &tries), 0x8105u);
}

TEST_F(SkfTest, AFailureBelowThePinIsNoPinResult)
{
    plugToken(0);
    HAPPLICATION app = openApp(connect());
    // The transport fails under the verification and again when the tries
    // are read: a device failure, and the caller's count is left alone.
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    ULONG tries = 0xAB;
    char ignored[] = "ignored";
    EXPECT_EQ(SKF_VerifyPIN(app, 1, ignored, &tries), SAR_FAIL);
    EXPECT_EQ(tries, 0xABu);
    unsigned left = 0;
    bus().withCard(0, [&](tokemu::Card& c) { left = c.tries(1); });
    EXPECT_EQ(left, 6u);
    // The token was never lost: the next verification works.
    EXPECT_EQ(verify(app, defaultPin(), &tries), SAR_OK);
}

TEST_F(SkfTest, OneVerificationAllowsOneSignature)
{
    plugToken(0);
    HAPPLICATION app = openApp(connect());
    ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
    HCONTAINER ctn = sm2Container(app, "one");
    const std::size_t before = pinRequests();

    ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
    EXPECT_EQ(signSm2(ctn), SAR_OK);
    EXPECT_EQ(pinRequests(), before + 1);  // the verification only
    EXPECT_EQ(signSm2(ctn), SAR_OK);
    EXPECT_EQ(pinRequests(), before + 2);  // asked again

    // A length query ends the login too.
    HCONTAINER rsa = newContainer(app, "rsa");
    RSAPUBLICKEYBLOB pub{};
    ASSERT_EQ(SKF_GenRSAKeyPair(rsa, 1024, &pub), SAR_OK);
    BYTE digest[20] = {0};
    BYTE sig[128];
    ULONG sigLen = sizeof sig;
    ASSERT_EQ(SKF_RSASignData(rsa, digest, sizeof digest, sig, &sigLen), SAR_OK);  // fresh key
    ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
    const std::size_t verified = pinRequests();
    sigLen = 0;
    EXPECT_EQ(SKF_RSASignData(rsa, digest, sizeof digest, nullptr, &sigLen), SAR_OK);
    EXPECT_EQ(sigLen, 128u);
    EXPECT_EQ(SKF_RSASignData(rsa, digest, sizeof digest, sig, &sigLen), SAR_OK);
    EXPECT_EQ(pinRequests(), verified + 1);
}

TEST_F(SkfTest, CachedPinStaysWithItsToken)
{
    plugToken(0);
    plugToken(1, {}, 2);
    HAPPLICATION appA = openApp(connect("/dev/sg0"));
    HAPPLICATION appB = openApp(connect("/dev/sg1"));
    HCONTAINER ctnA = sm2Container(appA, "a");
    HCONTAINER ctnB = sm2Container(appB, "b");

    ASSERT_EQ(verify(appA, defaultPin()), SAR_OK);
    const std::size_t verified = pinRequests();
    // The other token never receives the PIN verified on this one ...
    EXPECT_EQ(signSm2(ctnB), SAR_OK);
    EXPECT_EQ(pinRequests(), verified + 1);
    // ... and its signature does not end this token's login.
    EXPECT_EQ(signSm2(ctnA), SAR_OK);
    EXPECT_EQ(pinRequests(), verified + 1);
}

TEST_F(SkfTest, TheLoginLastsWhileAConnectionToTheTokenDoes)
{
    plugToken(0);
    DEVHANDLE dev = connect();
    HAPPLICATION app = openApp(dev);
    HCONTAINER ctn = sm2Container(app, "c");
    // Calls that open and close a connection of their own meanwhile.
    const struct {
        const char* name;
        std::function<void()> call;
    } between[] = {
        {"GetUsbkeySN",
         [] {
             char sn[64];
             ULONG length = sizeof sn;
             EXPECT_EQ(GetUsbkeySN(sn, &length), SAR_OK);
         }},
        {"a second connect and disconnect",
         [dev] {
             char name[] = "/dev/sg0";
             DEVHANDLE again = nullptr;
             ASSERT_EQ(SKF_ConnectDev(name, &again), SAR_OK);
             EXPECT_EQ(again, dev);
             EXPECT_EQ(SKF_DisConnectDev(again), SAR_OK);
         }},
    };
    for (const auto& b : between) {
        ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
        const std::size_t verified = pinRequests();
        b.call();
        EXPECT_EQ(signSm2(ctn), SAR_OK);
        EXPECT_EQ(pinRequests(), verified) << b.name;  // the cached PIN signed
    }

    // The last connection closing ends the login, also while the token
    // library keeps the token open for another user in the process.
    const std::vector<DeviceDescription> present = Wrap_T_EnumDevice();
    ASSERT_EQ(present.size(), 1u);
    Handle held;
    ASSERT_EQ(T_OpenDevice(present[0], held), 0);
    ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
    const std::size_t verified = pinRequests();
    ASSERT_EQ(SKF_DisConnectDev(dev), SAR_OK);
    connected_.clear();
    EXPECT_EQ(signSm2(ctn), SAR_OK);
    EXPECT_EQ(pinRequests(), verified + 1);
    (void)T_CloseDevice(held);
}

TEST_F(SkfTest, ClearingAndChangingEndTheLogin)
{
    tokemu::CardOptions card;
    card.buttonOnChange = false;
    plugToken(0, card);
    DEVHANDLE dev = connect();
    HAPPLICATION app = openApp(dev);
    HCONTAINER ctn = sm2Container(app, "c");

    // Clearing a handle that names no application changes nothing.
    ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
    std::size_t n = pinRequests();
    EXPECT_EQ(SKF_ClearSecureState(handle(code(dev) | 0x70000)), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(signSm2(ctn), SAR_OK);
    EXPECT_EQ(pinRequests(), n);

    ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
    n = pinRequests();
    EXPECT_EQ(SKF_ClearSecureState(app), SAR_OK);
    EXPECT_EQ(signSm2(ctn), SAR_OK);
    EXPECT_EQ(pinRequests(), n + 1);

    ULONG tries = 0;
    char wrong[] = "11111111", next[] = "13572468";
    std::string old = defaultPin();
    EXPECT_EQ(SKF_ChangePIN(app, 1, wrong, next, &tries), SAR_PIN_INCORRECT);
    EXPECT_EQ(tries, 5u);
    ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
    n = pinRequests();
    ASSERT_EQ(SKF_ChangePIN(app, 1, &old[0], next, &tries), SAR_OK);
    responder_->setDefaultPin(next);
    EXPECT_EQ(signSm2(ctn), SAR_OK);
    EXPECT_EQ(pinRequests(), n + 1);
}

TEST_F(SkfTest, ContainersNeedTheLogin)
{
    plugToken(0);
    HAPPLICATION app = openApp(connect());
    // Creating a container asks for the PIN first, once.
    HCONTAINER first = newContainer(app, "first");
    EXPECT_EQ(pinRequests(), 1u);
    HCONTAINER second = newContainer(app, "second");
    EXPECT_EQ(pinRequests(), 1u);
    ASSERT_NE(first, second);

    // The token's real containers are not made or removed by name.
    HCONTAINER ctn = nullptr;
    char realSm2[] = "EMU0000000000001_SM2", realRsa[] = "EMU0000000000001_RSA";
    EXPECT_EQ(SKF_CreateContainer(app, realSm2, &ctn), SAR_INVALIDPARAMERR);
    EXPECT_EQ(SKF_DeleteContainer(app, realRsa), SAR_INVALIDPARAMERR);

    // Key generation needs the application's login.
    ASSERT_EQ(SKF_ClearSecureState(app), SAR_OK);
    RSAPUBLICKEYBLOB pub;
    EXPECT_EQ(SKF_GenRSAKeyPair(first, 1024, &pub), SAR_USER_NOT_LOGGED_IN);

    char list[256];
    ULONG size = sizeof list;
    ASSERT_EQ(SKF_EnumContainer(app, list, &size), SAR_OK);
    EXPECT_EQ(std::string(list, size), std::string("first\0second\0\0", 14));
}

}  // namespace

namespace {

TEST_F(SkfTest, InitialisingEndsTheLoginAfterItsPause)
{
    tokemu::CardOptions card;
    card.initStatus = 0x9000;  // the token initialises without waiting for its button
    plugToken(0, card);
    DEVHANDLE dev = connect();
    HAPPLICATION app = openApp(dev);
    ASSERT_EQ(verify(app, defaultPin()), SAR_OK);
    const std::size_t verified = pinRequests();
    ASSERT_EQ(SKF_InitDevice(dev), SAR_OK);
    EXPECT_EQ(skftest::pausedSeconds(), std::vector<unsigned>{2});
    // Logged out: a new container asks for the PIN first.
    newContainer(app, "after-init");
    EXPECT_EQ(pinRequests(), verified + 1);
}

}  // namespace
