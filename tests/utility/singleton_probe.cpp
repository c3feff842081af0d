// SPDX-License-Identifier: Apache-2.0
// Built twice as two modules: each reports the address of its own instance
// of the same singleton type.
#include "utility/base/Singleton.h"

namespace {
class ProbeManager : public Singleton<ProbeManager> {};
}  // namespace

extern "C" __attribute__((visibility("default"))) void* probeInstance()
{
    return ProbeManager::getInstance();
}
