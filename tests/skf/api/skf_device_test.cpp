// SPDX-License-Identifier: Apache-2.0
// SKF exports against emulated tokens: the name list, connecting and
// disconnecting, device handles, the single-token additions, handles that
// are stale or name something else, and the device-event wait.
#include "tests/skf/api/skf_fixture.h"

#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

using skftest::code;
using skftest::handle;
using skftest::SkfTest;

// Builds a string of exactly size bytes, so the embedded NULs of a name list are kept and
// compared: one name gives "/dev/sg0\0\0", ten bytes.
std::string nameList(const char* list, ULONG size) { return std::string(list, size); }

TEST_F(SkfTest, NameListAndItsSizeRule)
{
    plugToken(0);
    char list[64];
    std::memset(list, 'x', sizeof list);
    ULONG size = 0;
    // A null buffer asks only for the size: "/dev/sg0" is 8 characters, plus its own terminator
    // and the NUL that closes the list, 10 in all.
    ASSERT_EQ(SKF_EnumDev(1, nullptr, &size), SAR_OK);
    EXPECT_EQ(size, 10u);

    // A size one short is refused and handed back as passed (9), not raised to the 10 it needs;
    // with size 0 the list is refused too, and the first byte still holding 'x' shows nothing was
    // written.
    size = 9;
    EXPECT_EQ(SKF_EnumDev(1, list, &size), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 9u);
    size = 0;
    EXPECT_EQ(SKF_EnumDev(0, list, &size), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(list[0], 'x');

    size = sizeof list;
    ASSERT_EQ(SKF_EnumDev(0, list, &size), SAR_OK);
    EXPECT_EQ(nameList(list, size), std::string("/dev/sg0\0\0", 10));
    EXPECT_EQ(ListUsbKeyNumber(), 1);

    // A second token makes the list 9 + 9 + 1 = 19 bytes, names in bus order, and the single-token
    // count rises to 2.
    plugToken(3, {}, 2);
    size = sizeof list;
    ASSERT_EQ(SKF_EnumDev(1, list, &size), SAR_OK);
    EXPECT_EQ(nameList(list, size), std::string("/dev/sg0\0/dev/sg3\0\0", 19));
    EXPECT_EQ(ListUsbKeyNumber(), 2);
}

TEST_F(SkfTest, NoTokenGivesAnEmptyListAndNoSingleToken)
{
    char list[16];
    std::memset(list, 'x', sizeof list);
    ULONG size = sizeof list;
    // With no token the list is empty: size 0 and the buffer left untouched, while the
    // single-token helpers all refuse with SAR_UNKNOWNERR.
    EXPECT_EQ(SKF_EnumDev(1, list, &size), SAR_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(list[0], 'x');
    EXPECT_EQ(ListUsbKeyNumber(), 0);

    DEVHANDLE dev = handle(0x1234);
    EXPECT_EQ(ConnectKey(&dev), SAR_UNKNOWNERR);
    ULONG snLength = sizeof list;
    EXPECT_EQ(GetUsbkeySN(list, &snLength), SAR_UNKNOWNERR);
    EXPECT_EQ(InitUsbKey(), SAR_UNKNOWNERR);
    ULONG state = 7;
    // A name with no token behind it is no error here: the call succeeds and reports state 0.
    EXPECT_EQ(SKF_GetDevState(const_cast<char*>("/dev/sg0"), &state), SAR_OK);
    EXPECT_EQ(state, 0u);
}

/// Entries in the connected-device table. The table belongs to the process
/// and keeps what earlier tests connected, so tests compare counts.
std::size_t deviceEntries() { return CSkfInterfaceManager::getInstance()->deviceCount(); }

TEST_F(SkfTest, TwoTokensAreNotASingleToken)
{
    plugToken(0);
    plugToken(1, {}, 2);
    // ConnectKey needs exactly one token; with two it refuses and adds no entry to the device
    // table.
    const std::size_t before = deviceEntries();
    DEVHANDLE dev = nullptr;
    EXPECT_EQ(ConnectKey(&dev), SAR_UNKNOWNERR);
    EXPECT_EQ(deviceEntries(), before);
}

TEST_F(SkfTest, DeviceHandlesFollowTheConnectionOrder)
{
    plugToken(0);
    plugToken(1, {}, 2);
    DEVHANDLE first = connect("/dev/sg0");
    DEVHANDLE second = connect("/dev/sg1");
    // Device handles carry the connection order: the second connection's handle differs from the
    // first by 0x100000.
    EXPECT_EQ(code(first), 0x80100000u);
    EXPECT_EQ(code(second), 0x80200000u);
    ULONG state = 0;
    // A connected token reports state 1, against 0 for the absent name in the empty-bus test.
    EXPECT_EQ(SKF_GetDevState(const_cast<char*>("/dev/sg1"), &state), SAR_OK);
    EXPECT_EQ(state, 1u);
}

TEST_F(SkfTest, ReconnectingKeepsTheHandle)
{
    plugToken(0);
    DEVHANDLE a = connect();
    // Counted after the first connection, so the comparison at the end shows that the dead entry
    // was replaced rather than added to.
    const std::size_t entries = deviceEntries();
    DEVHANDLE b = connect();
    EXPECT_EQ(a, b);
    // One of the two references goes: the handle still works.
    ASSERT_EQ(SKF_DisConnectDev(a), SAR_OK);
    BYTE random[16];
    EXPECT_EQ(SKF_GenRandom(a, random, sizeof random), SAR_OK);
    // The last one goes; connecting again finds the old entry dead, drops it
    // and hands out its index again.
    ASSERT_EQ(SKF_DisConnectDev(a), SAR_OK);
    connected_.clear();
    DEVHANDLE c = connect();
    EXPECT_EQ(c, a);
    EXPECT_EQ(SKF_GenRandom(c, random, sizeof random), SAR_OK);
    // Same count as after the first connection: reconnecting reused the slot and left no extra
    // entry behind.
    EXPECT_EQ(deviceEntries(), entries);
}

TEST_F(SkfTest, OnlyEnumeratedTokensAreOpened)
{
    plugToken(0);
    const std::size_t before = deviceEntries();
    // Names outside the enumeration, present files included, open nothing.
    for (const char* name : {"/dev/sg5", "/dev/null", "/etc/passwd", "", "/dev/sg0/../sg0"}) {
        DEVHANDLE dev = handle(0x1234);
        // Only names from the enumeration are accepted. An existing file, an empty name and a
        // different spelling of the enumerated path all give SAR_FAIL and leave the table
        // unchanged.
        EXPECT_EQ(SKF_ConnectDev(const_cast<char*>(name), &dev), SAR_FAIL) << name;
    }
    EXPECT_EQ(deviceEntries(), before);
}

TEST_F(SkfTest, StaleAndForeignHandlesAreRefused)
{
    plugToken(0);
    DEVHANDLE dev = connect();
    HAPPLICATION app = openApp(dev);
    ASSERT_NE(app, nullptr);
    DEVINFO info;
    ULONG type = 0;
    // Each case ORs a field into a real handle, or uses one of another kind. Each must give
    // SAR_INVALIDHANDLEERR rather than reach some other object: 0x80F00000 is a device slot never
    // filled, dev | 0x50000 an unopened application, app | 0x100 an unopened container, and 1ULL
    // << 32 sets bits above the low 32.
    const struct {
        const char* name;
        std::function<ULONG()> call;
    } cases[] = {
        {"device never connected", [&] { return SKF_GetDevInfo(handle(0x80F00000), &info); }},
        {"application as device", [&] { return SKF_GetDevInfo(app, &info); }},
        {"upper half set", [&] { return SKF_GetDevInfo(handle(code(dev) | (1ULL << 32)), &info); }},
        {"device as application", [&] { return SKF_ClearSecureState(dev); }},
        {"application never opened",
         [&] { return SKF_ClearSecureState(handle(code(dev) | 0x50000)); }},
        {"container never opened",
         [&] { return SKF_GetContainerType(handle(code(app) | 0x100), &type); }},
        {"hash session as container",
         [&] { return SKF_GetContainerType(handle(code(dev) | 0xF112), &type); }},
        {"session key of no container",
         [&] { return SKF_MacUpdate(handle(code(app) | 0x101), info.Reserved, 4); }},
        {"disconnect of no device", [&] { return SKF_DisConnectDev(handle(0x80F00000)); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), SAR_INVALIDHANDLEERR) << c.name;
}

TEST_F(SkfTest, SessionKeyHandlesWithAnUpperHalfAreRefused)
{
    plugToken(0);
    DEVHANDLE dev = connect();
    ASSERT_NE(openApp(dev), nullptr);  // the key goes to its virtual container
    BYTE key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    HANDLE hKey = nullptr;
    // The key is set through the device handle; the existing comment above says which container
    // holds it.
    ASSERT_EQ(SKF_SetSymmKey(dev, key, SGD_SMS4_ECB, &hKey), SAR_OK);
    // The same handle with a bit set above the low 32; every cipher and MAC entry below must
    // refuse it, not mask it back to the real key.
    HANDLE wrong = handle(code(hKey) | (1ULL << 32));
    BLOCKCIPHERPARAM param{};
    param.IVLen = 16;
    BYTE in[16] = {0}, out[32];
    ULONG outLen = sizeof out;
    HANDLE hMac = nullptr;
    const struct {
        const char* name;
        std::function<ULONG()> call;
    } cases[] = {
        {"EncryptInit", [&] { return SKF_EncryptInit(wrong, param); }},
        {"Encrypt", [&] { return SKF_Encrypt(wrong, in, 16, out, &outLen); }},
        {"EncryptUpdate", [&] { return SKF_EncryptUpdate(wrong, in, 16, out, &outLen); }},
        {"EncryptFinal", [&] { return SKF_EncryptFinal(wrong, out, &outLen); }},
        {"DecryptInit", [&] { return SKF_DecryptInit(wrong, param); }},
        {"Decrypt", [&] { return SKF_Decrypt(wrong, in, 16, out, &outLen); }},
        {"DecryptUpdate", [&] { return SKF_DecryptUpdate(wrong, in, 16, out, &outLen); }},
        {"DecryptFinal", [&] { return SKF_DecryptFinal(wrong, out, &outLen); }},
        {"MacInit", [&] { return SKF_MacInit(wrong, &param, &hMac); }},
        {"Mac", [&] { return SKF_Mac(wrong, in, 16, out, &outLen); }},
        {"MacUpdate", [&] { return SKF_MacUpdate(wrong, in, 16); }},
        {"MacFinal", [&] { return SKF_MacFinal(wrong, out, &outLen); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), SAR_INVALIDHANDLEERR) << c.name;
    // The handle itself still serves its one encryption.
    ASSERT_EQ(SKF_EncryptInit(hKey, param), SAR_OK);
    outLen = sizeof out;
    EXPECT_EQ(SKF_Encrypt(hKey, in, 16, out, &outLen), SAR_OK);
    // SMS4 in ECB mode turns one 16-byte block into 16 bytes of output.
    EXPECT_EQ(outLen, 16u);
}

TEST_F(SkfTest, ClosingInAnyOrderIsSafe)
{
    plugToken(0);
    DEVHANDLE dev = connect();
    HAPPLICATION app = openApp(dev);
    ASSERT_EQ(SKF_CloseApplication(app), SAR_OK);
    // A second close of the same application is refused, and so is a container reached through it;
    // CloseHandle on it succeeds both times, and LockDev reports not supported on every call.
    EXPECT_EQ(SKF_CloseApplication(app), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_CloseContainer(handle(code(app) | 0x100)), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_CloseHandle(app), SAR_OK);
    EXPECT_EQ(SKF_CloseHandle(app), SAR_OK);
    EXPECT_EQ(SKF_LockDev(dev, 0), SAR_NOTSUPPORTYETERR);
    EXPECT_EQ(SKF_LockDev(dev, 0), SAR_NOTSUPPORTYETERR);

    // An application left open while its token goes: its handle keeps
    // resolving until the token is connected again, then it names nothing.
    app = openApp(dev);
    ASSERT_EQ(SKF_DisConnectDev(dev), SAR_OK);
    connected_.clear();
    ULONG maxTries = 0, left = 0;
    BOOL isDefault = 0;
    // After the disconnect the call no longer succeeds, though the existing comment says the
    // handle still resolves; only the code is checked here, not which error.
    EXPECT_NE(SKF_GetPINInfo(app, 1, &maxTries, &left, &isDefault), SAR_OK);
    EXPECT_EQ(SKF_DisConnectDev(dev), SAR_OK);  // the record stays
    dev = connect();
    // Once the token is connected again, the old application handle names nothing: each call gets
    // SAR_INVALIDHANDLEERR.
    EXPECT_EQ(SKF_GetPINInfo(app, 1, &maxTries, &left, &isDefault), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_CloseApplication(app), SAR_INVALIDHANDLEERR);
}

// ---- Device events ------------------------------------------------------------------

struct Wait {
    ULONG rv = 0;
    char name[32] = {0};
    // Starts as the buffer capacity, 32; the wait writes back the length of the reported name with
    // its terminator.
    ULONG length = sizeof name;
    ULONG event = 0;
    void run() { rv = SKF_WaitForDevEvent(name, &length, &event); }
};

TEST_F(SkfTest, WaitReportsAnArrivalAndARemoval)
{
    const int first = plugToken(0);
    // The token arrives after the second quiet poll.
    int second = -1;
    // onPoll_ receives the poll count, so the token is plugged in during the second poll and seen
    // at the next check.
    onPoll_ = [&](std::size_t n) {
        if (n == 2) second = plugToken(2, {}, 2);
    };
    Wait arrival;
    arrival.run();
    EXPECT_EQ(arrival.rv, SAR_OK);
    // Event 1 is an arrival, and the length 9 counts the terminator of "/dev/sg2"; polls_ shows
    // two waits of 50 before it.
    EXPECT_EQ(arrival.event, 1u);
    EXPECT_STREQ(arrival.name, "/dev/sg2");
    EXPECT_EQ(arrival.length, 9u);
    // The wait flag reads 1 after a wait that reported an event, against 0 after the cancelled
    // wait further down.
    EXPECT_EQ(g_bWaitEvent.load(), 1);
    EXPECT_EQ(polls_, (std::vector<unsigned>{50, 50}));

    // Removing the first token on the first poll is reported as event 2 with that token's name.
    onPoll_ = [&](std::size_t) { bus().remove(first); };
    Wait removal;
    removal.run();
    EXPECT_EQ(removal.rv, SAR_OK);
    EXPECT_EQ(removal.event, 2u);
    EXPECT_STREQ(removal.name, "/dev/sg0");
    (void)second;
}

TEST_F(SkfTest, WaitWithAShortNameBufferLosesTheEvent)
{
    onPoll_ = [&](std::size_t) { plugToken(0); };
    Wait w;
    // With a buffer one byte short, the wait returns SAR_BUFFER_TOO_SMALL and the needed 9, but
    // writes no name, so the arrival is not reported.
    w.length = 8;  // "/dev/sg0" needs 9 with its terminator
    w.run();
    EXPECT_EQ(w.rv, SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(w.length, 9u);
    EXPECT_EQ(w.name[0], '\0');
}

TEST_F(SkfTest, WaitEndsWhenAnotherThreadCancels)
{
    std::promise<void> polling;
    onPoll_ = [&](std::size_t n) {
        // The promise makes sure the waiter is already polling before the cancel is sent from a
        // third thread; otherwise the cancel could come before the wait begins.
        if (n == 1) polling.set_value();
    };
    Wait w;
    std::thread waiter([&] { w.run(); });
    polling.get_future().wait();
    std::thread canceller([] { EXPECT_EQ(SKF_CancelWaitForDevEvent(), SAR_OK); });
    canceller.join();
    waiter.join();
    // A cancelled wait ends with SAR_FAIL and leaves the wait flag at 0.
    EXPECT_EQ(w.rv, SAR_FAIL);
    EXPECT_EQ(g_bWaitEvent.load(), 0);
}

}  // namespace

namespace {

// Output buffers one byte short: the buffer-too-small code, nothing written
// beyond the buffer (ASan watches), and the size rule of each call.
TEST_F(SkfTest, ShortBuffersAreRefused)
{
    plugToken(0);
    DEVHANDLE dev = connect();
    HAPPLICATION app = openApp(dev);
    HCONTAINER ctn = sm2Container(app, "short");

    std::vector<BYTE> buf;
    ULONG len = 0;
    const struct {
        const char* name;
        ULONG needed;  // the full size
        std::function<ULONG()> call;
        ULONG lengthAfter;  // *len after the refusal
    } cases[] = {
        {"EnumDev", 10, [&] { return SKF_EnumDev(1, reinterpret_cast<char*>(buf.data()), &len); },
         9},
        {"EnumApplication", 23,
         [&] { return SKF_EnumApplication(dev, reinterpret_cast<char*>(buf.data()), &len); }, 23},
        {"EnumContainer", 7,
         [&] { return SKF_EnumContainer(app, reinterpret_cast<char*>(buf.data()), &len); }, 7},
        {"ExportPublicKey", sizeof(ECCPUBLICKEYBLOB),
         [&] { return SKF_ExportPublicKey(ctn, 1, buf.data(), &len); },
         sizeof(ECCPUBLICKEYBLOB) - 1},
        {"GetUsbkeySN", 17, [&] { return GetUsbkeySN(reinterpret_cast<char*>(buf.data()), &len); },
         16},
    };
    for (const auto& c : cases) {
        // Each call gets a heap buffer exactly one byte short, filled with 0xA5, so a write past
        // it lands outside the vector where ASan sees it.
        buf.assign(c.needed - 1, 0xA5);
        len = c.needed - 1;
        EXPECT_EQ(c.call(), SAR_BUFFER_TOO_SMALL) << c.name;
        EXPECT_EQ(len, c.lengthAfter) << c.name;
    }

    // A digest into a short buffer reports the size it needs.
    HANDLE hash = nullptr;
    BYTE data[3] = {'a', 'b', 'c'};
    BYTE digest[32];
    ULONG digestLen = sizeof digest - 1;
    ASSERT_EQ(SKF_DigestInit(dev, SGD_SM3, nullptr, nullptr, 0, &hash), SAR_OK);
    EXPECT_EQ(SKF_Digest(hash, data, sizeof data, digest, &digestLen), SAR_BUFFER_TOO_SMALL);
    // Unlike most of the calls above, the SM3 digest, given 31 bytes, reports the 32 it needs.
    EXPECT_EQ(digestLen, 32u);
}

}  // namespace
