// SPDX-License-Identifier: Apache-2.0
// SKF library: what happens when the library is loaded and unloaded, and
// its exported device-state record. Loading starts the pop-up program when
// it does not run yet (nothing happens without a display or without the
// program); unloading gives back the library's process-wide objects (at
// dlclose; at process exit they stay for whoever calls last).
#include "token/popup/popup_launch.h"
#include "utility/base/LibraryLifetime.h"
#include "utility/bytes/ByteArray.h"

/// One device name; exported for callers that expect the record.
struct DEVSTATE {
    ByteArray m_devName;
};

extern "C" {
__attribute__((visibility("default"))) DEVSTATE g_dev;
}

namespace {
// This may run before the token library's own static objects are built:
// it hands checkdll_load the configuration explicitly rather than through
// the process-wide one, which a call this early would fix to an empty value.
__attribute__((constructor)) void startPopupOnLoad()
{
    try {
        (void)checkdll_load(popup::PopupConfig::standard());
    } catch (...) {
        // Loading must never fail because the pop-up program cannot start.
    }
}

__attribute__((destructor)) void releaseOnUnload() { lifetime::releaseLibraryObjects(); }
}  // namespace
