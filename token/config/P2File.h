// SPDX-License-Identifier: Apache-2.0
// Token layer, configuration file: the layout of the token's bookkeeping
// file "P2" (SO state table, token name, quick-login flag, container
// records) and the select-then-read/write steps every access takes. Calls
// the card command interface only.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "token/types/UKeyError.h"
#include "utility/bytes/ByteArray.h"

namespace p2 {

constexpr unsigned char kFileId[2] = {0x50, 0x32};  // "P2"
constexpr int kFileSize = 1312;

constexpr int kSoTableOffset = 0;
constexpr int kSoTableSize = 126;
constexpr int kNameOffset = 127;
constexpr int kNameSize = 32;  ///< NUL-terminated: at most 31 bytes of text
constexpr int kQuickLoginOffset = 255;
constexpr int kHeaderOffset = 256;
constexpr int kHeaderSize = 4;
constexpr int kNamesOffset = 320;
constexpr int kContainerNameSize = 65;  ///< NUL-padded: at most 64 bytes of text
constexpr int kContainerSlots = 8;
/// From the first header to the end of the last name.
constexpr int kContainerAreaSize = kNamesOffset + kContainerSlots * kContainerNameSize -
                                   kHeaderOffset;

constexpr unsigned char kQuickLoginOn = 1;
constexpr unsigned char kQuickLoginOff = 2;

/// Shown when the token has no name of its own.
constexpr char kDefaultTokenName[] = "SAVIX Ukey";

/// Selects "P2" and reads n bytes at offset into out. 0; E_T_SELECT_FILE or
/// E_T_READ_FILE (also for an answer of another length) with the status.
UKeyError read(const DeviceHandle& handle, int offset, int n, ByteArray& out);
/// Selects "P2" and writes data at offset. 0; E_T_SELECT_FILE or
/// E_T_WRITE_FILE with the status.
UKeyError write(const DeviceHandle& handle, int offset, const ByteArray& data);

}  // namespace p2
