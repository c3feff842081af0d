// SPDX-License-Identifier: Apache-2.0
// SKF objects: the handle index rule and the pause hook.
#include <unistd.h>

#include <algorithm>

#include "skf/objects/SkfIndex.h"
#include "skf/objects/SkfPause.h"

namespace tok::skf {

// Example: used {1,2,5} with maxIndex 5 gives top 5; 6 is out of range, so the scan returns 3. An
// empty list returns 1, and maxIndex 0 always returns false.
bool allocIndex(const std::vector<unsigned int>& used, unsigned int maxIndex, unsigned int& out)
{
    unsigned int top = 0;
    for (unsigned int i : used) top = std::max(top, i);
    if (top + 1 <= maxIndex) {
        out = top + 1;
        return true;
    }
    // Only reached when the largest index equals maxIndex; the scan is quadratic in the number of
    // indexes in use.
    for (unsigned int candidate = 1; candidate <= maxIndex; ++candidate) {
        if (std::find(used.begin(), used.end(), candidate) == used.end()) {
            out = candidate;
            return true;
        }
    }
    return false;
}

namespace {
// While null, pauseSeconds really sleeps.
PauseHook g_pauseHook = nullptr;
}

void pauseSeconds(unsigned int seconds)
{
    if (g_pauseHook) {
        g_pauseHook(seconds);
        return;
    }
    // sleep returns the seconds left when a signal interrupts it, so the loop resumes until the
    // full pause has passed.
    unsigned int left = seconds;
    while (left > 0) left = ::sleep(left);
}

PauseHook setPauseHook(PauseHook hook)
{
    // Returning the previous hook lets a test restore it afterwards.
    PauseHook previous = g_pauseHook;
    g_pauseHook = hook;
    return previous;
}

}  // namespace tok::skf
