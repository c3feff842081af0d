// SPDX-License-Identifier: Apache-2.0
// T_* devices end to end: opening and sharing, closing, Handles that must
// never reach a device, device controls and random bytes.
#include "tests/token/api/api_fixture.h"

#include <cstdint>
#include <functional>

namespace {

using tapitest::TApiTest;

// Opening the same description twice shares one registry entry with a reference count. Only the
// close that brings the count to zero disconnects and unregisters the device.
TEST_F(TApiTest, OpenTwiceSharesTheDeviceAndTheLastCloseClosesIt)
{
    Handle a, b;
    ASSERT_EQ(T_OpenDevice(devtest::sg0(), a).code(), 0);
    ASSERT_EQ(T_OpenDevice(devtest::sg0(), b).code(), 0);
    EXPECT_TRUE(a == b);
    // The registry is a process-wide singleton, which is why the fixture's TearDown expects it to
    // be empty after every test.
    auto& registry = *DeviceHandleManage::getInstance();
    // Kept so the device's state can still be inspected after its Handle has been closed.
    auto dev = registry.getDevice(a);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->refCount(), 2);
    // The first open makes the only connection; the second reuses it.
    EXPECT_EQ(connections(), 1);  // the second open only probed the token

    EXPECT_EQ(T_CloseDevice(a).code(), 0);
    EXPECT_TRUE(dev->connected());
    // After one of two closes, the Handle still maps to the very same device.
    EXPECT_EQ(registry.getDevice(a), dev);
    EXPECT_EQ(T_CloseDevice(b).code(), 0);
    EXPECT_FALSE(dev->connected());
    EXPECT_FALSE(registry.getDevice(a));
    // A well-formed Handle that is no longer registered gives E_T_FAIL. A default-constructed
    // Handle gives E_T_INVALID_HANDLE instead, so the two failures are told apart.
    EXPECT_EQ(T_CloseDevice(a).code(), tok::E_T_FAIL);
    EXPECT_EQ(T_CloseDevice(Handle()).code(), tok::E_T_INVALID_HANDLE);
}

TEST_F(TApiTest, RealCloseClosesWhateverTheCount)
{
    const Handle h = open();
    // The second open() pushes the same Handle again. TearDown then real-closes it twice and
    // discards the E_T_FAIL from the second call.
    ASSERT_EQ(open(), h);
    auto dev = DeviceHandleManage::getInstance()->getDevice(h);
    // Unlike T_CloseDevice, this ignores the reference count of 2 and drops the device at once.
    EXPECT_EQ(T_RealCloseDevice(h).code(), 0);
    EXPECT_FALSE(dev->connected());
    EXPECT_EQ(DeviceHandleManage::getInstance()->size(), 0u);
    EXPECT_EQ(T_RealCloseDevice(h).code(), tok::E_T_FAIL);
    EXPECT_EQ(T_RealCloseDevice(Handle()).code(), tok::E_T_INVALID_HANDLE);
}

TEST_F(TApiTest, ATokenThatStoppedAnsweringIsOpenedAgainUnderItsHandle)
{
    const Handle h = open();
    bus().remove(0);
    // Removing and re-inserting the token leaves the registered device holding a dead channel. The
    // next open must reconnect it under the existing Handle, not register a new one.
    bus().insert(0);  // power-cycled: the old channel is gone
    Handle again;
    ASSERT_EQ(T_OpenDevice(devtest::sg0(), again).code(), 0);
    // again equals h, so TearDown's close of h also covers it, though it was never pushed to
    // handles_.
    EXPECT_TRUE(again == h);
    ByteArrayBuffer out(16);
    // The old Handle works again, proving the reopen replaced the channel in place.
    EXPECT_EQ(T_GetRandom(h, 16, out).code(), 0);
}

TEST_F(TApiTest, AFailedOpenRegistersNothing)
{
    Handle h;
    // Opening /dev/sg5 is expected to fail; the output Handle must stay invalid and the registry
    // empty.
    EXPECT_NE(T_OpenDevice(tapitest::sg(5), h).code(), 0);
    EXPECT_FALSE(h.isValid());
    EXPECT_EQ(DeviceHandleManage::getInstance()->size(), 0u);
}

// Every function that takes a device Handle, with a Handle that is invalid
// and with a valid one that nothing is registered under.
TEST_F(TApiTest, BadDeviceHandlesNeverReachADevice)
{
    // A device-kind Handle with id 0 is well formed, but nothing is registered under it.
    const Handle unregistered = Handle::createHandle(Handle::KIND_DEVICE, 0);
    // An object Handle fills the object and session parameters, so each call gets far enough to
    // require a device lookup first.
    const Handle obj = Handle::createHandle(Handle::KIND_OBJECT, 0x81);
    UKeyPin pin = tapitest::userPin(), pin2 = tapitest::userPin();
    ByteArrayBuffer out;
    ByteArray name("x"), data(16u, 0);
    DeviceInfo info;
    Handle session = obj, list[2];
    unsigned count = 2;
    bool flag = false;
    int value = 0;
    ContainerInfo container;
    std::vector<ContainerInfo> containers;
    UKeyObjectAttributeContainer attrs(1);
    // The same attribute type the operations tests use to read a key's modulus.
    attrs.getItem(0)->_attrType = 0x120;
    // Every lambda captures the locals above by reference, so each call can be made with any
    // device Handle.
    const std::vector<std::pair<const char*, std::function<UKeyError(Handle)>>> calls = {
        {"GetInfo", [&](Handle d) { return T_GetInfo(d, info); }},
        {"SetTokenName", [&](Handle d) { return T_SetTokenName(d, name); }},
        {"InitToken", [&](Handle d) { return T_InitToken(d, pin); }},
        {"GetRandom", [&](Handle d) { return T_GetRandom(d, 8, out); }},
        {"ControlDev", [&](Handle d) { return T_ControlDev(d, CTRL_GET_QUICK_LOGIN, &value, nullptr); }},
        {"SetLanguage", [&](Handle d) { return T_SetLanguageAndCharset(d, 1, 1); }},
        {"EnumObject", [&](Handle d) { return T_EnumObject(d, 3, list, count); }},
        {"GetIdleObject", [&](Handle d) { return T_GetIdleObject(d, 3, session, pin); }},
        {"ReadObjAttribute", [&](Handle d) { return T_ReadObjAttribute(d, obj, attrs, pin); }},
        {"UpdateObjAttribute", [&](Handle d) { return T_UpdateObjAttribute(d, obj, attrs, pin); }},
        {"ResetObject", [&](Handle d) { return T_ResetObject(d, obj, pin); }},
        {"GenKeyPair", [&](Handle d) { return T_GenKeyPair(d, obj, 16, pin); }},
        {"PublicKeyEncrypt", [&](Handle d) { return T_PublicKeyEncrypt(d, obj, true, data, out); }},
        {"PrivateKeyDecrypt", [&](Handle d) { return T_PrivateKeyDecrypt(d, obj, true, pin, data, out); }},
        {"Signature", [&](Handle d) { return T_Signature(d, obj, 50, pin, data, out); }},
        {"VerifySignature", [&](Handle d) { return T_VerifySignature(d, obj, data, 50, data, flag); }},
        {"LcdSignature", [&](Handle d) { return T_LcdSignature(d, obj, 50, pin, data, out); }},
        {"WriteCert", [&](Handle d) { return T_WriteCert(d, obj, data, pin); }},
        {"ECCGetZ", [&](Handle d) { return T_ECCGetZ(d, obj, ByteArray(), out); }},
        {"GenPKCS10", [&](Handle d) { return T_GenPKCS10(d, obj, 16, out, pin); }},
        {"ImportKeyPair", [&](Handle d) { return T_ImportKeyPair(d, obj, obj, data, data, pin); }},
        {"ImportSM2ExKeyPair", [&](Handle d) { return T_ImportSM2ExKeyPair(d, obj, obj, data, pin); }},
        {"SymmCalcInit", [&](Handle d) { return T_SymmCalcInit(d, session, true, 41, 1, 0, 0, data, data); }},
        {"SymmCalcUpdate", [&](Handle d) { return T_SymmCalcUpdate(d, obj, data, out); }},
        {"SymmCalcFinal", [&](Handle d) { return T_SymmCalcFinal(d, obj, out); }},
        {"HashInit", [&](Handle d) { return T_HashInit(d, session, 50); }},
        {"HashUpdate", [&](Handle d) { return T_HashUpdate(d, obj, data); }},
        {"HashFinal", [&](Handle d) { return T_HashFinal(d, obj, out); }},
        {"VerifyPin", [&](Handle d) { return T_VerifyPin(d, pin); }},
        {"ChangePin", [&](Handle d) { return T_ChangePin(d, false, pin, pin2); }},
        {"ReloadPin", [&](Handle d) { return T_ReloadPin(d, pin, pin2); }},
        {"IsDefaultPin", [&](Handle d) { return T_IsDefaultPin(d, flag); }},
        {"EnumContainer", [&](Handle d) { return T_EnumContainer(d, containers); }},
        {"ConnectContainer", [&](Handle d) { return T_ConnectContainer(d, name, container); }},
        {"CreateContainer", [&](Handle d) { return T_CreateContainer(d, name, container); }},
        {"UpdateContainerInfo", [&](Handle d) { return T_UpdateContainerInfo(d, container); }},
        {"DeleteContainer", [&](Handle d) { return T_DeleteContainer(d, name, pin); }},
    };
    // The device opened here must not answer to either bad Handle.
    open();  // a registered device must not be found by either Handle
    // Empties the command log, so the check after the loop sees only traffic caused by the bad
    // Handles.
    clearLog();
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        EXPECT_EQ(call(Handle()).code(), tok::E_T_INVALID_HANDLE);
        EXPECT_EQ(call(unregistered).code(), tok::E_T_INVALID_HANDLE);
    }
    // T_GetPinRetryTimes returns a plain number rather than a UKeyError, so it is checked on its
    // own. Both kinds of bad Handle must give 0x8002.
    EXPECT_EQ(T_GetPinRetryTimes(Handle()), 0x8002);
    EXPECT_EQ(T_GetPinRetryTimes(unregistered), 0x8002);
    // Neither a card command nor a pop-up request may have been issued by any of the calls.
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(responder_->requestCount(), 0u);
}

TEST_F(TApiTest, ControlCodesCheckTheirPointers)
{
    const Handle h = open();
    int value = -5;
    ByteArray serial;
    DeviceDescription desc = devtest::sg0();
    // For the SO-algorithm code, the in pointer carries the slot id 0x81 as its value; it is not
    // an address to read.
    void* const soId81 = reinterpret_cast<void*>(std::intptr_t{0x81});
    struct Case {
        const char* what;
        unsigned code;
        void* in;
        void* out;
        int result;
    };
    // Each case leaves a required pointer null, except the unknown code, which is refused with
    // E_T_NOT_SUPPORT. The last case has both pointers set and still fails with E_T_FAIL.
    const Case cases[] = {
        {"unknown code", 0x1005, &value, &value, tok::E_T_NOT_SUPPORT},
        {"get quick login, no int", CTRL_GET_QUICK_LOGIN, nullptr, nullptr, tok::E_T_INVALID_PARAM},
        {"SO algorithm, no int", CTRL_GET_SO_ALGORITHM, soId81, nullptr, tok::E_T_INVALID_PARAM},
        {"serial, no description", CTRL_GET_SERIAL, nullptr, &serial, tok::E_T_INVALID_PARAM},
        {"serial, no output", CTRL_GET_SERIAL, &desc, nullptr, tok::E_T_INVALID_PARAM},
        {"serial: no source", CTRL_GET_SERIAL, &desc, &serial, tok::E_T_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(T_ControlDev(h, c.code, c.in, c.out).code(), c.result);
    }
    // None of the refused calls wrote through their out pointers.
    EXPECT_EQ(value, -5);
    EXPECT_TRUE(serial.isEmpty());
    // A bad Handle is reported even alongside an unknown control code, so the Handle is checked
    // before the code.
    EXPECT_EQ(T_ControlDev(Handle(), 0x1005, nullptr, nullptr).code(), tok::E_T_INVALID_HANDLE);

    // The quick-login flag round trip: the in pointer itself is the flag.
    EXPECT_EQ(T_ControlDev(h, CTRL_SET_QUICK_LOGIN, &value, nullptr).code(), 0);
    ASSERT_EQ(T_ControlDev(h, CTRL_GET_QUICK_LOGIN, &value, nullptr).code(), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(T_ControlDev(h, CTRL_SET_QUICK_LOGIN, nullptr, nullptr).code(), 0);
    ASSERT_EQ(T_ControlDev(h, CTRL_GET_QUICK_LOGIN, &value, nullptr).code(), 0);
    EXPECT_EQ(value, 0);

    ASSERT_EQ(T_ControlDev(h, CTRL_GET_SO_ALGORITHM, soId81, &value).code(), 0);
    // Slot 0x81 holds no key here, yet it still reports RSA-1024.
    EXPECT_EQ(value, tok::ALGO_RSA1024);  // an empty slot reports its key type
}

TEST_F(TApiTest, RandomBytesAndTheirBufferRules)
{
    const Handle h = open();
    ByteArrayBuffer out(16);
    out.append(ByteArray("stale"));
    clearLog();
    // A zero length is refused as a bad parameter. 17 bytes exceed the buffer's capacity of 16.
    EXPECT_EQ(T_GetRandom(h, 0, out).code(), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(T_GetRandom(h, 17, out).code(), tok::E_T_BUFFER_TOO_SMALL);
    EXPECT_TRUE(commands().empty());  // refused before any card command
    // The 5 bytes of "stale" survive both refusals.
    EXPECT_EQ(out.length(), 5u);      // and the buffer untouched

    ASSERT_EQ(T_GetRandom(h, 16, out).code(), 0);
    EXPECT_EQ(out.length(), 16u);
    const ByteArray first = out.toByteArray();
    ASSERT_EQ(T_GetRandom(h, 8, out).code(), 0);
    // A successful call clears the buffer before filling it, so 8 bytes replace the previous 16.
    EXPECT_EQ(out.length(), 8u);  // cleared, not appended to
    // The new 8 bytes must differ from the first 8 of the earlier draw, so a token repeating its
    // output fails here.
    EXPECT_FALSE(out.toByteArray() == first.left(8));
}

TEST_F(TApiTest, InformationAndTokenName)
{
    const Handle h = open();
    ByteArray name("demo token");
    ASSERT_EQ(T_SetTokenName(h, name).code(), 0);
    DeviceInfo info;
    ASSERT_EQ(T_GetInfo(h, info).code(), 0);
    // The serial number the emulated token reports.
    EXPECT_EQ(info._serialNumber.toByteArray(), ByteArray("EMU0000000000001"));
    EXPECT_EQ(info._tokenName.toByteArray(), name);
    // The flag is 1 because the fixture's token still has its default PIN.
    EXPECT_EQ(info._defaultPinFlag, 1);

    UKeyPin empty;
    // An empty PIN is refused as a parameter error by both calls.
    EXPECT_EQ(T_InitToken(h, empty).code(), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(T_ReloadPin(h, empty, empty).code(), tok::E_T_INVALID_PARAM);
    ByteArrayBuffer out;
    // Raw commands and cipher public-key export are refused by this interface.
    EXPECT_EQ(T_SendCommand(h, ByteArray("x"), out).code(), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(T_ExportCipherPublicKeys(h, ByteArray("x"), out).code(), tok::E_T_NOT_SUPPORT);
}

}  // namespace
