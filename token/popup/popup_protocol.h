// SPDX-License-Identifier: Apache-2.0
#include "utility/popup/popup_protocol.h"  // moved to the utility layer; kept so includes stay
