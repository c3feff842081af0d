// SPDX-License-Identifier: Apache-2.0
// SKF library: whether the sibling pop-up program runs for this user. Read
// from /proc (no shell, no other user's processes); callers act on nothing.
#pragma once

namespace skfapi {

/// Name of the sibling pop-up program's process.
constexpr const char* kSiblingPopupName = "VORNUKEYPopWin";

/// True when a process of the calling user has the given name; procRoot
/// is the process table to read.
bool ownProcessRuns(const char* name, const char* procRoot = "/proc");

}  // namespace skfapi
