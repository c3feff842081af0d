// SPDX-License-Identifier: Apache-2.0
// SKF objects: the pauses the SKF layer makes (after a token initialisation
// and after a confirmed signature) go through one hook, so tests can note
// them instead of sleeping.
#pragma once

namespace tok::skf {

using PauseHook = void (*)(unsigned int seconds);

/// Pauses the calling thread for seconds, or calls the installed hook.
void pauseSeconds(unsigned int seconds);
/// Installs hook (null restores the real sleep); returns the previous one.
PauseHook setPauseHook(PauseHook hook);

}  // namespace tok::skf
