// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: what runs when the library is loaded and unloaded. On
// load the pop-up program is started unless it runs; on unload another
// vendor's pop-up program of the same user is stopped and the library's
// process-wide objects are given back (at dlclose; at process exit they stay
// for whoever calls last).
#include "pkcs11/SiblingPopup.h"

#include "tok_settings.h"
#include "token/popup/popup_launch.h"
#include "utility/base/LibraryLifetime.h"

#include <unistd.h>

namespace {

__attribute__((constructor)) void tokp11_load() { (void)checkdll_load(); }

__attribute__((destructor)) void wex_p11_unload()
{
    // Give the stopped program a moment to release the pop-up channel.
    if (p11::stopSiblingPopup(tok::settings::kSiblingPopupName) > 0) ::usleep(200000);
    lifetime::releaseLibraryObjects();
}

}  // namespace
