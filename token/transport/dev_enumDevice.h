// SPDX-License-Identifier: Apache-2.0
// Token layer: the enumeration step of the device layer. Turns the transport's
// device-node list into one DeviceDescription per token.
#pragma once

#include "token/types/DeviceDescription.h"

#include <vector>

/// Replaces list with the tokens present (protocol 1, SCSI generic); always 0.
int dev_enumDevice(std::vector<DeviceDescription>& list);
