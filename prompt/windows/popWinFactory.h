// SPDX-License-Identifier: Apache-2.0
// Pop-up program: which window serves which request type.
#pragma once

#include "prompt/windows/TkWnd_Base.h"

class popWinFactory {
public:
    /// A new window without parent for the type's low byte, or null.
    static TkWnd_Base* createPopWin(unsigned type);
};
