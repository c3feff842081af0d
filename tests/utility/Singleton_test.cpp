// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "utility/base/Singleton.h"

namespace {

int constructed = 0;

class Counter : public Singleton<Counter> {
public:
    Counter() { ++constructed; }
};

}  // namespace

TEST(Singleton, OneInstancePerProcess)
{
    Counter* first = Counter::getInstance();
    EXPECT_EQ(first, Counter::getInstance());
    EXPECT_EQ(constructed, 1);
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
    dlclose(b);
    dlclose(a);
}
