// SPDX-License-Identifier: Apache-2.0
// Token layer: one container as the T_* interface reports it.
#pragma once

#include "token/types/Handle.h"
#include "utility/bytes/ByteArrayBuffer.h"

class ContainerInfo {
public:
    static constexpr unsigned int NAME_CAPACITY = 256;
    static constexpr int SO_TYPE_NONE = 0;
    static constexpr int SO_TYPE_RSA = 1;
    static constexpr int SO_TYPE_SM2 = 2;

    ContainerInfo() : _name(NAME_CAPACITY), _soType(SO_TYPE_NONE) {}
    ContainerInfo(const ContainerInfo&) = default;
    ContainerInfo& operator=(const ContainerInfo&) = default;

    ByteArrayBuffer _name;
    Handle _hSignObj;  ///< signing key pair; invalid when none
    Handle _hExObj;    ///< exchange key pair; invalid when none
    int _soType;
};
