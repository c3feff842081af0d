// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: the older plain requests (little-endian ints,
// no cipher) on the FIFOs "vorn_fifow" / "vorn_fifor" of the channel
// directory. Nothing creates or serves those FIFOs any more: the requests
// fail at once when no reader is there, and a reply wait is bounded.
// 0 on success, -1 on failure.
#pragma once

#include "token/popup/popup_paths.h"

/// Writes (0, n); then reads one reply of up to 256 bytes, unexamined.
int showPinRetry(int n);
/// Writes 3 when flag is non-zero (then reads a reply), else 1.
int PressKeyButton(int flag);
/// Writes 3 when flag is non-zero (then reads a reply), else 2.
int TradePressKeyButton(int flag);

namespace popup {
/// The routines above on a given channel configuration.
int legacyRequest(const PopupConfig& config, const int* values, int count, bool waitReply);
}  // namespace popup
