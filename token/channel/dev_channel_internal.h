// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: the routines behind dev_channel.h, open to
// the layer's own files and tests.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

/// Upper bound on GET RESPONSE fetches answering one command.
constexpr int DEV_MAX_GET_RESPONSE = 8;

/// Appends PKCS#7 padding: p bytes of value p, p = 8 - (length mod 8).
void DeviceIO_padding_new(ByteArray& data);
/// True when the last byte n is 0..8, at most the length, and the last n
/// bytes all equal n; a last byte 0 passes and strips nothing.
bool IsPaddingValid(const ByteArray& data);

/// The envelope: 80 74 00 00 Lc C with C = 3DES-ECB(apdu || padding).
/// False when the APDU cannot be enciphered.
bool ChannelEncrypt(const ByteArrayBuffer& key, const ByteArray& apdu, ByteArray& command);
/// Opens a protected answer body: decrypt, check and strip the padding.
bool ChannelDecrypt(const ByteArrayBuffer& key, const ByteArray& body, ByteArray& plain);

/// One clear exchange of the set-up (8192-byte answer); 0 for 9000 with the
/// status removed, a status word, or -1/-2/-3.
int mySendCommand(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& answer);
/// Checks the root key's PKCS#1 v1.5 SHA-256 signature over the token's
/// channel modulus (both 128 bytes, little-endian as received); 1 when it holds.
int VerifySignature_new(const unsigned char* modulus, unsigned modulusLen,
                        const unsigned char* signature, unsigned signatureLen,
                        const unsigned char* rootModulus, unsigned rootLen);
/// Wraps the 16-byte channel key under the token's modulus (little-endian).
bool pubKeyEncrypt_new(const ByteArray& key, const ByteArray& modulus, ByteArray& wrapped);
/// The key a channel set-up hands the token: the fixed key when fixedKey is
/// not empty (16 characters), else 16 fresh random bytes. False when the
/// fixed key has another length or the random generator fails.
bool channelKeyForSetup(const char* fixedKey, ByteArrayBuffer& key);
/// The channel set-up; 0 (also for a token without channel) or a code.
int ConsultChannelKey(DeviceHandle& handle);
