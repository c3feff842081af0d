// SPDX-License-Identifier: Apache-2.0
// Utility layer: the list of objects a library gives back when it is
// unloaded (LibraryLifetime.h). Only trivially destructible statics here:
// the list must outlive every exit-time destructor.
//
// Whether the process is exiting is told by an exit handler of the library:
// at exit it runs before any library's unload routine; at dlclose it runs
// after the library's own unload routine (the C++ runtime's finalisation of
// the library comes last), so there it is not yet seen.
#include "utility/base/LibraryLifetime.h"

#include <atomic>
#include <cstdlib>

namespace lifetime {

namespace {

struct Kept {
    std::atomic<void (*)(void*)> destroy;
    void* object;
};

constexpr unsigned kCapacity = 64;
Kept g_kept[kCapacity];
std::atomic<unsigned> g_count{0};
std::atomic<bool> g_watchingExit{false};
std::atomic<bool> g_exiting{false};

void noteExit() { g_exiting = true; }

}  // namespace

void keepUntilUnload(void (*destroy)(void*), void* object)
{
    if (!g_watchingExit.exchange(true)) std::atexit(noteExit);
    const unsigned slot = g_count.fetch_add(1);
    if (slot >= kCapacity) return;
    g_kept[slot].object = object;
    g_kept[slot].destroy.store(destroy, std::memory_order_release);
}

void releaseLibraryObjects()
{
    if (g_exiting) return;
    // Taken one at a time from the top: a destructor that makes another
    // such object records it again on top, and it is given back next.
    for (;;) {
        unsigned n = g_count.load();
        if (n == 0) return;
        if (n > kCapacity) n = kCapacity;
        Kept& kept = g_kept[n - 1];
        void (*destroy)(void*) = kept.destroy.exchange(nullptr, std::memory_order_acquire);
        void* object = kept.object;
        kept.object = nullptr;
        g_count.store(n - 1);
        if (destroy) destroy(object);
    }
}

}  // namespace lifetime
