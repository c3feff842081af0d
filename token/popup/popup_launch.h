// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: starting tokprompt. The program is run
// directly (no shell) from its absolute path, in a session of its own, with
// its standard streams on /dev/null and no other descriptor of the host;
// never without a display. Whether it runs is its running lock
// (popup_paths.h), so other users' pop-up programs do not count.
#pragma once

#include "token/popup/popup_paths.h"

namespace popup {

enum class StartResult {
    Started,         ///< the program was executed
    AlreadyRunning,  ///< its running lock is held: nothing done
    NoDisplay,       ///< DISPLAY is not set: nothing done
    NoProgram,       ///< no absolute path to an executable file
    Failed,          ///< fork or exec failed
};

/// Starts the program unconditionally (after the display and path checks).
StartResult startPopupProgram(const PopupConfig& config);

}  // namespace popup

/// The load-time start: starts tokprompt unless it already runs. Meant for
/// the initialisers of the libraries and the manager tool.
popup::StartResult checkdll_load(const popup::PopupConfig& config);
popup::StartResult checkdll_load();
