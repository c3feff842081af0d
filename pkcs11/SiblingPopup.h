// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: stopping another vendor's pop-up program when the
// library is unloaded. No shell and no external program: the processes are
// found in /proc, only among the calling user's own, and signalled.
#pragma once

namespace p11 {

/// Sends SIGTERM to every process of the calling user whose name is name;
/// the number of processes signalled.
int stopSiblingPopup(const char* name);

}  // namespace p11
