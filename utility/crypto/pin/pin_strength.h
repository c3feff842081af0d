// SPDX-License-Identifier: Apache-2.0
// Utility layer: rating of a new PIN by the kinds of characters it mixes,
// for the change-PIN and initial-PIN dialogs. Byte-based and independent of
// the locale: only ASCII letters and digits count as such.
#pragma once

/// -1 null or shorter than 6 bytes; 1 one class (letters, digits, others);
/// 2 two classes; 3 all three with letters of one case; 0 all three with
/// both cases (the strongest). Order from weakest: -1, 1, 2, 3, 0.
int getPinIntensity(const char* pin);
