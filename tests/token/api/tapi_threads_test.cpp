// SPDX-License-Identifier: Apache-2.0
// T_* calls from several threads on one device: calls that race a close of
// the device end either before it (success) or after it (invalid Handle),
// never on freed objects or a closed transport. Meant for the sanitizer
// build, where a call on freed memory stops the test.
#include "tests/token/api/api_fixture.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

using tapitest::TApiTest;

constexpr int kRounds = 120;

/// Calls op until it fails and returns that failure; counts the successes.
std::thread callUntilFailure(const std::function<int()>& op, std::atomic<int>& calls,
                             std::atomic<int>& failure)
{
    return std::thread([&op, &calls, &failure] {
        for (;;) {
            const int rc = op();
            if (rc != 0) {
                failure = rc;
                return;
            }
            ++calls;
            std::this_thread::yield();  // let the closing thread in
        }
    });
}

/// Waits (yielding, no timed sleep) until every counter is non-zero.
void untilEachHasRun(std::initializer_list<const std::atomic<int>*> counters)
{
    for (const std::atomic<int>* c : counters) {
        while (c->load() == 0) std::this_thread::yield();
    }
}

TEST_F(TApiTest, CallsRacingACloseEndCleanly)
{
    const ByteArray data(static_cast<unsigned char>(0x5A), 64);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Handle h;
        ASSERT_EQ(T_OpenDevice(devtest::sg0(), h).code(), 0);
        Handle session;
        ASSERT_EQ(T_HashInit(h, session, tok::ALGOTYPE_SHA256).code(), 0);
        const std::function<int()> hash = [&] { return T_HashUpdate(h, session, data).code(); };
        const std::function<int()> random = [&] {
            ByteArrayBuffer out(16);
            return T_GetRandom(h, 16, out).code();
        };
        std::atomic<int> hashCalls{0}, randomCalls{0};
        std::atomic<int> hashEnd{0}, randomEnd{0};
        std::thread hasher = callUntilFailure(hash, hashCalls, hashEnd);
        std::thread drawer = callUntilFailure(random, randomCalls, randomEnd);
        untilEachHasRun({&hashCalls, &randomCalls});
        // Odd rounds close through the reference count, even ones at once.
        const UKeyError closed = round % 2 ? T_CloseDevice(h) : T_RealCloseDevice(h);
        hasher.join();
        drawer.join();
        EXPECT_EQ(closed.code(), 0);
        EXPECT_EQ(hashEnd.load(), tok::E_T_INVALID_HANDLE);
        EXPECT_EQ(randomEnd.load(), tok::E_T_INVALID_HANDLE);
        ASSERT_EQ(DeviceHandleManage::getInstance()->size(), 0u);
    }
    EXPECT_TRUE(bus().violations(0).empty());
}

}  // namespace
