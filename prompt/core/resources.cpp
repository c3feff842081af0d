// SPDX-License-Identifier: Apache-2.0
// Pop-up program: registration of the core library's resource file.
#include "prompt/core/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerPromptResources() { Q_INIT_RESOURCE(tokprompt); }

namespace tokprompt {

void initResources() { registerPromptResources(); }

}  // namespace tokprompt
