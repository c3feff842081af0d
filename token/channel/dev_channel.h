// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: opening and closing a token and the one path
// every card command takes. After connecting, dev_resetDevice checks the
// token's channel RSA key against the root key, hands the token the channel
// key and reads the token PIN key; from then on dev_sendCommand wraps every
// APDU in a triple-DES envelope and opens every answer.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "utility/bytes/ByteArray.h"

/// Results of this layer besides card status words (which pass unchanged).
constexpr int DEV_ERR_EMPTY_PATH = 0x10000001;     ///< connect: no device path
constexpr int DEV_ERR_CHANNEL_SETUP = 0x10000031;  ///< channel set-up failed
constexpr int DEV_ERR_SEND = -1;     ///< send failed, answer too short or not decryptable
constexpr int DEV_ERR_READ = -2;     ///< read failed, or a short token PIN key / set-up answer
constexpr int DEV_ERR_GET_RESPONSE = -3;  ///< set-up answer fetched by GET RESPONSE too short

/// Opens the description's device node; 0, DEV_ERR_EMPTY_PATH or -1.
int dev_connectDevice(const DeviceDescription& description, DeviceHandle& handle);
/// Channel set-up, then the token PIN key read; 0 or a code / status word.
int dev_resetDevice(DeviceHandle& handle);
/// One card command; returns the card status word (0x9000 success) or a
/// negative code. data receives the answer without its status word; it is
/// left untouched when a protected answer carries a status other than 9000.
int dev_sendCommand(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& data);
/// Closes the transport and forgets the channel key and token PIN key; 0.
int dev_disconnectDevice(DeviceHandle& handle);
