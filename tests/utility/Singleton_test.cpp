// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "utility/base/Singleton.h"

namespace {

// Counts Counter constructions within this test process.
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

// Registered as an exit handler: turns whether Tracked was already destroyed into the exit status.
void exitStatusFromTracked() { _exit(trackedGone ? 1 : 0); }

}  // namespace

TEST(Singleton, OneInstancePerProcess)
{
    Counter* first = Counter::getInstance();
    EXPECT_EQ(first, Counter::getInstance());
    // One construction despite two getInstance() calls.
    EXPECT_EQ(constructed, 1);
}

TEST(Singleton, OutlivesExitHandlersRegisteredBeforeIt)
{
    // The check needs a real exit(), so it runs in a child and the parent reads the verdict from
    // the status.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Handlers run in reverse order of registration, and a static object built after this
        // registration would be destroyed before the handler runs, setting trackedGone and giving
        // status 1.
        atexit(exitStatusFromTracked);
        Tracked::getInstance();
        exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the instance was gone before the exit handler ran";
}

namespace {
// Names reported, in order, as the watched library's instances are destroyed.
std::vector<std::string> g_gone;
void noteGone(const char* name) { g_gone.push_back(name); }
}  // namespace

TEST(Singleton, EachSharedLibraryKeepsItsOwnAndGivesThemBackWhenUnloaded)
{
    // RTLD_GLOBAL is the worst case: a unique or default-visibility symbol
    // would make the second library bind to the first library's instance.
    void* a = dlopen(PROBE_A, RTLD_NOW | RTLD_GLOBAL);
    void* b = dlopen(PROBE_B, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(a, nullptr) << dlerror();
    ASSERT_NE(b, nullptr) << dlerror();
    using Probe = void* (*)();
    using Watch = void (*)(void (*)(const char*));
    auto probeA = reinterpret_cast<Probe>(dlsym(a, "probeInstance"));
    auto probeB = reinterpret_cast<Probe>(dlsym(b, "probeInstance"));
    auto watchA = reinterpret_cast<Watch>(dlsym(a, "probeWatch"));
    ASSERT_NE(probeA, nullptr);
    ASSERT_NE(probeB, nullptr);
    ASSERT_NE(watchA, nullptr);
    void* instanceB = probeB();
    // Each library must hand out its own instance, and repeated calls the same one.
    EXPECT_NE(probeA(), instanceB);
    EXPECT_EQ(probeA(), probeA());

    watchA(noteGone);
    // Cleared after watchA so only what unloading a reports is compared.
    g_gone.clear();
    ASSERT_EQ(dlclose(a), 0);
    EXPECT_EQ(g_gone, (std::vector<std::string>{"helper", "manager"})) << "newest first, at unload";
    EXPECT_EQ(probeB(), instanceB) << "the other library's instance stays";
    ASSERT_EQ(dlclose(b), 0);
}

namespace {
// Any instance destroyed while the child exits turns its status into 1.
void failOnGone(const char*) { _exit(1); }
}  // namespace

TEST(Singleton, ALoadedLibraryKeepsItsInstancesThroughProcessExit)
{
    // At exit the library's unload routine runs after every exit handler,
    // but other libraries' routines and running threads may still call it.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The library is never closed, so only process exit could destroy its instances; status 2
        // means it could not be loaded.
        void* a = dlopen(PROBE_A, RTLD_NOW);
        auto watch = a ? reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(a, "probeWatch"))
                       : nullptr;
        if (!watch) _exit(2);
        watch(failOnGone);
        exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an instance was destroyed at exit";
}
