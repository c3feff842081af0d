// SPDX-License-Identifier: Apache-2.0
// Slots, token information and sessions against emulated tokens; a forked
// child, several threads at once, and a token pulled out under a call.
#include "tests/pkcs11/emu/p11_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace {

using p11test::P11Test;

// Reads the slot list with the usual two calls. The second call gets one spare entry filled with
// 0xEE and must report exactly the first call's count; ids is then cut to that count. EXPECT
// records failures but still returns the list.
std::vector<CK_SLOT_ID> slotList()
{
    CK_ULONG n = 0;
    EXPECT_EQ(C_GetSlotList(CK_FALSE, nullptr, &n), CKR_OK);
    std::vector<CK_SLOT_ID> ids(n + 1, 0xEE);
    CK_ULONG room = ids.size();
    EXPECT_EQ(C_GetSlotList(CK_FALSE, ids.data(), &room), CKR_OK);
    EXPECT_EQ(room, n);  // count and array from the same reconciliation
    ids.resize(room);
    return ids;
}

TEST_F(P11Test, SlotIdsFollowInsertionAndRemovalLowestFreeFirst)
{
    // plugToken adds a second token, and its return value is later passed to bus().remove, as 0 is
    // for the fixture's token.
    const int second = plugToken(1, cardOptions(), 2);
    // Slot IDs start at 1 and follow insertion order. Calling C_Initialize again while initialised
    // returns CKR_OK here.
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(slotList(), (std::vector<CK_SLOT_ID>{1, 2}));
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);  // again: no new slots
    EXPECT_EQ(slotList(), (std::vector<CK_SLOT_ID>{1, 2}));

    CK_SLOT_ID one[1];
    CK_ULONG n = 1;
    // A one-entry array for two slots gets CKR_BUFFER_TOO_SMALL, with n set to the 2 needed.
    EXPECT_EQ(C_GetSlotList(CK_FALSE, one, &n), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 2u);

    // Removing the first token drops slot 1. Asking for that slot gives CKR_DEVICE_REMOVED, yet
    // the test still expects its description to be filled in.
    ASSERT_TRUE(bus().remove(0));
    EXPECT_EQ(slotList(), (std::vector<CK_SLOT_ID>{2}));
    CK_SLOT_INFO info;
    EXPECT_EQ(C_GetSlotInfo(1, &info), CKR_DEVICE_REMOVED);
    EXPECT_EQ(std::memcmp(info.slotDescription, "VORN QUON USBKey SLOT 2G ", 25), 0);
    // The new token gets the lowest free ID and is listed after slot 2, so the list follows
    // insertion order, not ID order.
    const int third = plugToken(2, cardOptions(), 3);
    ASSERT_GE(third, 0);
    EXPECT_EQ(slotList(), (std::vector<CK_SLOT_ID>{2, 1}));  // the third token takes ID 1

    ASSERT_TRUE(bus().remove(second));
    ASSERT_TRUE(bus().remove(third));
    // With every token gone, the count is 0 and a call with a two-entry array still returns CKR_OK
    // with n set to 0.
    EXPECT_TRUE(slotList().empty());
    CK_SLOT_ID arr[2];
    n = 2;
    EXPECT_EQ(C_GetSlotList(CK_FALSE, arr, &n), CKR_OK);
    EXPECT_EQ(n, 0u);
}

TEST_F(P11Test, SlotAndTokenInformation)
{
    const CK_SLOT_ID slot = firstSlot();
    CK_SLOT_INFO si;
    ASSERT_EQ(C_GetSlotInfo(slot, &si), CKR_OK);
    EXPECT_EQ(si.flags, CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
    EXPECT_EQ(std::memcmp(si.manufacturerID, "VORN QUON                       ", 32), 0);

    CK_TOKEN_INFO ti;
    // Filling ti with 0xAB first shows that every field checked below, including the clock, was
    // written by C_GetTokenInfo.
    std::memset(&ti, 0xAB, sizeof ti);
    ASSERT_EQ(C_GetTokenInfo(slot, &ti), CKR_OK);
    EXPECT_EQ(ti.flags, 0x40Du);  // ten tries left
    EXPECT_EQ(std::memcmp(ti.serialNumber, "EMU0000000000001", 16), 0);
    EXPECT_EQ(std::memcmp(ti.model, "USB Key", 7), 0);
    EXPECT_EQ(ti.ulMinPinLen, 6u);
    EXPECT_EQ(ti.ulMaxPinLen, 8u);
    // utcTime must be 16 ASCII digits, and the last two must be "00".
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(ti.utcTime[i] >= '0' && ti.utcTime[i] <= '9') << i;
    EXPECT_EQ(std::memcmp(ti.utcTime + 14, "00", 2), 0);
    // Slot 99 was never given out, yet the answer is CKR_DEVICE_REMOVED. C_GetMechanismList below
    // answers CKR_SLOT_ID_INVALID for an unknown slot instead.
    EXPECT_EQ(C_GetTokenInfo(99, &ti), CKR_DEVICE_REMOVED);

    // The token lists 17 mechanisms. With room for 16, the call reports 17. It then fills the
    // array with the key-pair generator first and CKM_SHA_1 last.
    CK_MECHANISM_TYPE mechs[17];
    CK_ULONG n = 16;
    EXPECT_EQ(C_GetMechanismList(slot, mechs, &n), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 17u);
    ASSERT_EQ(C_GetMechanismList(slot, mechs, &n), CKR_OK);
    EXPECT_EQ(mechs[0], CKM_RSA_PKCS_KEY_PAIR_GEN);
    EXPECT_EQ(mechs[16], CKM_SHA_1);
    CK_MECHANISM_INFO mi;
    // Hash-and-sign reports a minimum key size of 128 and only the sign and verify flags.
    // CKM_SHA256 itself has no mechanism info here, though C_DigestInit accepts it.
    ASSERT_EQ(C_GetMechanismInfo(slot, CKM_SHA256_RSA_PKCS, &mi), CKR_OK);
    EXPECT_EQ(mi.ulMinKeySize, 128u);
    EXPECT_EQ(mi.flags, CKF_SIGN | CKF_VERIFY);
    EXPECT_EQ(C_GetMechanismInfo(slot, CKM_SHA256, &mi), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_GetMechanismList(9, mechs, &n), CKR_SLOT_ID_INVALID);
}

TEST_F(P11Test, TokenFlagsFollowTheTriesLeft)
{
    // Wrong PINs bring the tries down; a new slot reads the PIN state once.
    unsigned tries = 0;
    // Reads the starting count of tries through tries(1) on the emulated card. The test needs more
    // than 5 so the steps below can count down.
    bus().withCard(0, [&](tokemu::Card& c) { tries = c.tries(1); });
    ASSERT_GT(tries, 5u);
    struct Step {
        unsigned triesLeft;
        CK_FLAGS flags;
    } steps[] = {{tries, 0x40D}, {3, 0x1040D}, {1, 0x3040D}, {0, 0x5040D}};
    for (const Step& step : steps) {
        // Wrong PINs are entered in one initialise cycle, and the flags are read only after a
        // finalise and a new initialise.
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        const CK_SESSION_HANDLE h = open(firstSlot());
        while (tries > step.triesLeft) {
            EXPECT_EQ(login(h, "00000000"), CKR_PIN_INVALID);
            --tries;
            // The pop-up program showed the tries left.
            const auto requests = responder_->requests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back().wndType, 118);
            EXPECT_EQ(requests.back().subCode, 0xE1u);
            EXPECT_EQ(requests.back().param, tries);
        }
        ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        CK_TOKEN_INFO ti;
        ASSERT_EQ(C_GetTokenInfo(firstSlot(), &ti), CKR_OK);
        EXPECT_EQ(ti.flags, step.flags) << step.triesLeft;
        ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    }
}

TEST_F(P11Test, SessionHandlesAndTheirLimits)
{
    const CK_SLOT_ID slot = firstSlot();
    std::vector<CK_SESSION_HANDLE> handles;
    // The session limit is 16. Handles run from 0x10000101 to 0x10000110, and a 17th open gets
    // CKR_SESSION_COUNT.
    for (int i = 0; i < 16; ++i) handles.push_back(open(slot, CKF_SERIAL_SESSION));
    EXPECT_EQ(handles.front(), 0x10000101u);
    EXPECT_EQ(handles.back(), 0x10000110u);
    CK_SESSION_HANDLE h = 0;
    EXPECT_EQ(C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_SESSION_COUNT);
    ASSERT_EQ(C_CloseSession(0x10000103), CKR_OK);
    EXPECT_EQ(C_CloseSession(0x10000103), CKR_SESSION_HANDLE_INVALID);  // closed is closed
    CK_SESSION_INFO info;
    EXPECT_EQ(C_GetSessionInfo(0x10000103, &info), CKR_SESSION_HANDLE_INVALID);
    // The freed handle 0x10000103 is issued again by the next open.
    EXPECT_EQ(open(slot, CKF_SERIAL_SESSION), 0x10000103u);
    // Handles just below and above the issued range, and ones with other upper bits, are all
    // unknown.
    for (CK_SESSION_HANDLE bad : {CK_SESSION_HANDLE(0x10000100), CK_SESSION_HANDLE(0x10000111),
                                  CK_SESSION_HANDLE(0x0FFFFFFF), CK_SESSION_HANDLE(0x10000201)})
        EXPECT_EQ(C_GetSessionInfo(bad, &info), CKR_SESSION_HANDLE_INVALID) << std::hex << bad;
    ASSERT_EQ(C_GetSessionInfo(0x10000101, &info), CKR_OK);
    EXPECT_EQ(info.slotID, slot);
    EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
    // Opening without CKF_SERIAL_SESSION is refused, and slot 7 does not exist.
    EXPECT_EQ(C_OpenSession(slot, CKF_RW_SESSION, nullptr, nullptr, &h),
              CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    EXPECT_EQ(C_OpenSession(7, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_SLOT_ID_INVALID);
    // Closing all sessions of the slot invalidates every handle, including the first one.
    ASSERT_EQ(C_CloseAllSessions(slot), CKR_OK);
    EXPECT_EQ(C_GetSessionInfo(0x10000101, &info), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(P11Test, RandomBytesFromTheToken)
{
    const CK_SESSION_HANDLE h = open(firstSlot());
    unsigned char a[64] = {}, b[64] = {};
    // A zero length is accepted, even with a null buffer.
    EXPECT_EQ(C_GenerateRandom(h, a, 0), CKR_OK);
    EXPECT_EQ(C_GenerateRandom(h, nullptr, 0), CKR_OK);
    ASSERT_EQ(C_GenerateRandom(h, a, sizeof a), CKR_OK);
    ASSERT_EQ(C_GenerateRandom(h, b, sizeof b), CKR_OK);
    // Two 64-byte draws must differ.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    std::vector<unsigned char> big(1025);
    // 1024 bytes is the largest request accepted; 1025 gets CKR_FUNCTION_FAILED.
    EXPECT_EQ(C_GenerateRandom(h, big.data(), 1025), CKR_FUNCTION_FAILED);
    EXPECT_EQ(C_GenerateRandom(h, big.data(), 1024), CKR_OK);
}

TEST_F(P11Test, ForkedChildInitialisesAfresh)
{
    const CK_SLOT_ID slot = firstSlot();
    const CK_SESSION_HANDLE h = open(slot);
    ASSERT_EQ(login(h), CKR_OK);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's copies of the parent's session and login are gone.
        int rc = C_Initialize(nullptr) == CKR_OK ? 0 : 1;
        CK_SESSION_INFO info;
        rc |= C_GetSessionInfo(h, &info) == CKR_SESSION_HANDLE_INVALID ? 0 : 2;
        CK_SLOT_ID slots[2];
        CK_ULONG n = 2;
        rc |= C_GetSlotList(CK_FALSE, slots, &n) == CKR_OK && n == 1 ? 0 : 4;
        CK_TOKEN_INFO ti;
        rc |= C_GetTokenInfo(slots[0], &ti) == CKR_OK ? 0 : 8;
        CK_SESSION_HANDLE mine = 0;
        rc |= C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &mine) == CKR_OK ? 0 : 16;
        unsigned char r[8];
        rc |= C_GenerateRandom(mine, r, sizeof r) == CKR_OK ? 0 : 32;
        // _exit skips the test framework's exit handlers and static destructors in the child.
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's session goes on.
    CK_SESSION_INFO info;
    // After the child exits, the parent's session keeps its login state and the token still
    // answers.
    ASSERT_EQ(C_GetSessionInfo(h, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
    unsigned char r[8];
    EXPECT_EQ(C_GenerateRandom(h, r, sizeof r), CKR_OK);
}

TEST_F(P11Test, ThreadsCallingAtOnceAreServedOneByOne)
{
    const CK_SLOT_ID slot = firstSlot();
    constexpr int kThreads = 8;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread counts failures only in its own element, so the vector needs no lock. Each
        // of the 8 threads does 5 rounds of open, digest, random, token info and close.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                CK_SESSION_HANDLE h = 0;
                if (C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h) != CKR_OK) {
                    ++failures[t];
                    continue;
                }
                CK_MECHANISM m = {CKM_SHA256, nullptr, 0};
                unsigned char msg[] = "abc", digest[32], random[16];
                CK_ULONG len = sizeof digest;
                CK_TOKEN_INFO ti;
                // The digest must both succeed and match the SHA-256 of "abc" computed in the test
                // process.
                if (C_DigestInit(h, &m) != CKR_OK || C_Digest(h, msg, 3, digest, &len) != CKR_OK ||
                    std::memcmp(digest, p11test::sha("SHA256", p11test::bytes("abc")).data(), 32) != 0)
                    ++failures[t];
                if (C_GenerateRandom(h, random, sizeof random) != CKR_OK) ++failures[t];
                if (C_GetTokenInfo(slot, &ti) != CKR_OK) ++failures[t];
                if (C_CloseSession(h) != CKR_OK) ++failures[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    // Any nonzero entry shows which thread failed.
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST_F(P11Test, TokenPulledOutUnderACallLeavesNoDanglingSlot)
{
    putKeyPairs();
    const CK_SLOT_ID slot = firstSlot();
    const CK_SESSION_HANDLE h = open(slot);
    ASSERT_EQ(login(h), CKR_OK);
    const CK_OBJECT_HANDLE key = privateKey(h, 0x01);
    CK_MECHANISM m = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    // The sign operation starts before the token is removed, so C_Sign is the call that meets the
    // removal.
    ASSERT_EQ(C_SignInit(h, &m, key), CKR_OK);
    ASSERT_TRUE(bus().remove(0));
    // The call finds the token gone, tears the slot down and still ends
    // its own operation on the record it holds.
    unsigned char msg[] = "pay", sig[256];
    CK_ULONG len = sizeof sig;
    // Afterwards the session is gone, the old slot ID answers CKR_DEVICE_REMOVED, and the slot
    // list is empty.
    EXPECT_EQ(C_Sign(h, msg, 3, sig, &len), CKR_DEVICE_ERROR);
    CK_SESSION_INFO info;
    EXPECT_EQ(C_GetSessionInfo(h, &info), CKR_SESSION_HANDLE_INVALID);
    CK_TOKEN_INFO ti;
    EXPECT_EQ(C_GetTokenInfo(slot, &ti), CKR_DEVICE_REMOVED);
    EXPECT_TRUE(slotList().empty());
    // Back in: a new slot, and the key pairs are there again.
    ASSERT_TRUE(bus().insert(0));
    const CK_SESSION_HANDLE again = open(firstSlot());
    EXPECT_EQ(find(again).size(), 3u);  // both public keys and the certificate
}

TEST_F(P11Test, AFailedCallKeepsTheSlotOfATokenStillPluggedIn)
{
    const CK_SLOT_ID slot = firstSlot();
    const CK_SESSION_HANDLE h = open(slot);
    CK_SESSION_INFO info;
    unsigned char r[16];
    // The call fails, its proof of the token fails, and so does the
    // re-open (the token's channel cannot be set up): the token is still
    // plugged in, so its slot and session stay.
    bus().withCard(0, [](tokemu::Card& c) { c.options().badRootSignature = true; });
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    EXPECT_NE(C_GenerateRandom(h, r, sizeof r), CKR_OK);
    EXPECT_EQ(slotList(), std::vector<CK_SLOT_ID>{slot});
    EXPECT_EQ(C_GetSessionInfo(h, &info), CKR_OK);
    // The next call tries the token again, and fails again.
    EXPECT_NE(C_GenerateRandom(h, r, sizeof r), CKR_OK);
    // The session also survives the second failure.
    EXPECT_EQ(C_GetSessionInfo(h, &info), CKR_OK);
    // Once the token can be opened, the same slot and session work.
    bus().withCard(0, [](tokemu::Card& c) { c.options().badRootSignature = false; });
    // With the flag cleared, the same handle works again, and login succeeds on it.
    EXPECT_EQ(C_GenerateRandom(h, r, sizeof r), CKR_OK);
    EXPECT_EQ(login(h), CKR_OK);
    EXPECT_EQ(slotList(), std::vector<CK_SLOT_ID>{slot});
}

}  // namespace
