// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utility/base/Singleton.h"

namespace {

int constructed = 0;

class Counter : public Singleton<Counter> {
public:
    Counter() { ++constructed; }
};

bool trackedGone = false;

class Tracked : public Singleton<Tracked> {
public:
    ~Tracked() override { trackedGone = true; }
};

void exitStatusFromTracked() { _exit(trackedGone ? 1 : 0); }

}  // namespace

TEST(Singleton, OneInstancePerProcess)
{
    Counter* first = Counter::getInstance();
    EXPECT_EQ(first, Counter::getInstance());
    EXPECT_EQ(constructed, 1);
}

TEST(Singleton, OutlivesExitHandlersRegisteredBeforeIt)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        atexit(exitStatusFromTracked);
        Tracked::getInstance();
        exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the instance was gone before the exit handler ran";
}

TEST(Singleton, EachSharedLibraryKeepsItsOwn)
{
    // RTLD_GLOBAL is the worst case: a unique or default-visibility symbol
    // would make the second library bind to the first library's instance.
    void* a = dlopen(PROBE_A, RTLD_NOW | RTLD_GLOBAL);
    void* b = dlopen(PROBE_B, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(a, nullptr) << dlerror();
    ASSERT_NE(b, nullptr) << dlerror();
    using Probe = void* (*)();
    auto probeA = reinterpret_cast<Probe>(dlsym(a, "probeInstance"));
    auto probeB = reinterpret_cast<Probe>(dlsym(b, "probeInstance"));
    ASSERT_NE(probeA, nullptr);
    ASSERT_NE(probeB, nullptr);
    EXPECT_NE(probeA(), probeB());
    EXPECT_EQ(probeA(), probeA());
    // The modules stay loaded: their instances live until the process ends.
}
