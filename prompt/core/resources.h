// SPDX-License-Identifier: Apache-2.0
// Pop-up program: its pictures (window icons, the token picture) live in a
// resource file of the static core library, which must be registered once
// before a window is made.
#pragma once

namespace tokprompt {

void initResources();

}  // namespace tokprompt
