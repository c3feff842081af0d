// SPDX-License-Identifier: Apache-2.0
// Built twice as two modules: each reports the address of its own instance
// of the same singleton type, and tells a watcher when its instances are
// given back (by its unload routine, as the libraries' own do).
#include "utility/base/Singleton.h"

namespace {

void (*g_watcher)(const char*) = nullptr;

class ProbeManager : public Singleton<ProbeManager> {
public:
    ~ProbeManager() override
    {
        if (g_watcher) g_watcher("manager");
    }
};

class ProbeHelper : public Singleton<ProbeHelper> {
public:
    ~ProbeHelper() override
    {
        if (g_watcher) g_watcher("helper");
    }
};

__attribute__((destructor)) void probeUnload() { lifetime::releaseLibraryObjects(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) void* probeInstance()
{
    return ProbeManager::getInstance();
}

/// Makes the helper instance (after the manager) and reports to watcher
/// the name of each instance as it is destroyed.
extern "C" __attribute__((visibility("default"))) void probeWatch(void (*watcher)(const char*))
{
    g_watcher = watcher;
    ProbeHelper::getInstance();
}
