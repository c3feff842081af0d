// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface: one function per card operation. Each
// builds its APDUs (token/apdu), sends them through the device channel and
// returns the last card status word (0x9000 success). Multi-command
// operations stop at the first status other than 0x9000 and return it.
// Other results: negative device-layer codes, -1 when a PIN block cannot be
// built or opened, ERROR_FO_PARAM (0x201) / ERROR_SO_PARAM (0x301) for
// arguments refused before anything is sent. No state is kept here.
#pragma once

#include "token/apdu/card_constants.h"
#include "token/channel/DeviceHandle.h"
#include "token/types/DeviceDescription.h"
#include "token/types/DeviceInfo.h"
#include "token/types/UKeyPin.h"
#include "utility/bytes/ByteArray.h"

#include <vector>

/// PIN types of the PIN commands.
constexpr int PIN_TYPE_USER = 1;
constexpr int PIN_TYPE_ADMIN = 2;
/// Shortest device-information answer the decoders accept.
constexpr unsigned int DEVICE_INFO_MIN_LENGTH = 58;

// ---- Connection -----------------------------------------------------------

/// Replaces list with the tokens present; always true.
bool c_enumDevice(std::vector<DeviceDescription>& list);
/// Opens the transport and sets up the device channel; true when both
/// succeed. A failed set-up leaves the transport open.
bool c_connectDevice(const DeviceDescription& description, DeviceHandle& handle);
/// Touches "P2" (select, read 256 bytes at 256) and closes the transport
/// whatever the token answers; always true.
bool c_disconnectDevice(DeviceHandle& handle);

// ---- Information ----------------------------------------------------------

/// 80 30: fills info on 9000; an answer shorter than 58 bytes is refused
/// with -1. Any failure leaves info untouched.
int c_getDeviceInfo(const DeviceHandle& handle, DeviceInfo& info);
/// Second decoder of the same answer (unused by the token library).
int c_getDeviceInfo1(const DeviceHandle& handle, DeviceInfo& info);
/// 80 30: isDefault := byte 57 == 1 (false when the answer is too short).
int c_isDefaultPin(const DeviceHandle& handle, bool& isDefault);
/// 80 B1 01 id: 1 byte (algorithm id) or 5 (algorithm, attribute and
/// certificate file ids).
int c_readSoidInfo(const DeviceHandle& handle, unsigned char id, ByteArray& out);
/// 80 B1 02 id: a public key in plain.
int c_readPlainPubKey(const DeviceHandle& handle, unsigned char id, ByteArray& out);
/// 80 32: result of an operation that waits for the token's button.
int c_getUserOperator(const DeviceHandle& handle, ByteArray& out);
/// Character set first (when non-zero), then language (when non-zero);
/// both zero: -1 without a command.
int c_setLanguage(const DeviceHandle& handle, unsigned char lang, unsigned char charset);

// ---- Files ----------------------------------------------------------------

/// 00 A4 with a 2-byte file id (other lengths: ERROR_FO_PARAM).
int c_selectFile(const DeviceHandle& handle, const ByteArray& fid);
/// Reads n bytes at offset of the selected file in 196-byte pieces into out.
/// n = 0 sends nothing (9000, out empty). ERROR_FO_PARAM for an offset
/// outside 0..0x7FFF, n < 0, or an end past 0x7FFF + 1.
int c_readBinFile(const DeviceHandle& handle, int offset, int n, ByteArray& out);
/// Writes data (n must equal its length) at offset in 256-byte pieces.
/// Same parameter checks as c_readBinFile; n = 0 sends nothing.
int c_updateBinFile(const DeviceHandle& handle, int offset, int n, const ByteArray& data);

// ---- Random ---------------------------------------------------------------

/// n card random bytes in GET CHALLENGE 16 pieces; n < 0: ERROR_SO_PARAM;
/// n = 0: 0 without a command. A piece that is not 16 bytes fails (-1).
int c_getRandom(const DeviceHandle& handle, int n, ByteArray& out);

// ---- PINs (pinType PIN_TYPE_USER or PIN_TYPE_ADMIN, else ERROR_SO_PARAM) ---

/// Challenge, then 80 20 with a card PIN block (mode verify).
int c_verifyPin(const DeviceHandle& handle, int pinType, const UKeyPin& pin);
/// 80 20 00 pinType 00: 63Cx carries the tries left, 6983 locked.
int c_getPinRetryTimes(const DeviceHandle& handle, int pinType);
/// Challenge, then 80 24 00 with a card PIN block of both PINs.
int c_changePin(const DeviceHandle& handle, int pinType, const UKeyPin& oldPin,
                const UKeyPin& newPin);
/// Challenge, then 80 24 01 pinType: unblock with a new PIN.
int c_reloadPin(const DeviceHandle& handle, int pinType, const UKeyPin& newPin);
/// Challenge, then 80 24 01 soId: load a secret object's value.
int c_reloadSO(const DeviceHandle& handle, unsigned char soId, unsigned char algId,
               const ByteArray& value);
/// Challenge, then 80 F4: initialise the token with a first user PIN.
int c_initDevice(const DeviceHandle& handle, const UKeyPin& pin);

// ---- Keys and signatures --------------------------------------------------

int c_generateKeyPair(const DeviceHandle& handle, unsigned char keyId, unsigned char alg);
/// Same command as c_generateKeyPair; the flag changes nothing.
int c_generateSm2KeyPair(const DeviceHandle& handle, unsigned char keyId, unsigned char alg,
                         bool flag);
/// 00 D2 wrapId keyId, extended Lc, second then keyBlob.
int c_importKeyPair(const DeviceHandle& handle, int keyId, int wrapId, const ByteArray& keyBlob,
                    const ByteArray& second);
int c_asymm_encrypt(const DeviceHandle& handle, unsigned char keyId, const ByteArray& data,
                    ByteArray& out);
int c_asymm_decrypt(const DeviceHandle& handle, unsigned char keyId, const ByteArray& data,
                    ByteArray& out);
int c_sign(const DeviceHandle& handle, unsigned char keyId, unsigned char hashAlg,
           const ByteArray& data, ByteArray& out);
/// out: the signature block as the card opens it with the public key.
int c_verifySignature(const DeviceHandle& handle, unsigned char keyId,
                      const ByteArray& signature, ByteArray& out);
/// digest 32 bytes, signature r || s 64 bytes (else ERROR_SO_PARAM).
int c_ecc_verifySignature(const DeviceHandle& handle, unsigned char keyId,
                          const ByteArray& digest, const ByteArray& signature, ByteArray& out);
/// userId 16 bytes (else ERROR_SO_PARAM); out: the Z value.
int c_ecc_getZ(const DeviceHandle& handle, unsigned char keyId, const ByteArray& userId,
               ByteArray& out);
int c_genPkcs10(const DeviceHandle& handle, unsigned char keyId, unsigned char alg,
                ByteArray& out);
/// Screen-confirmed signing: security environment, then the data in pieces
/// (256 bytes, 950 when selector > 102); out = the answer to the last piece
/// (usually status 6F00: the token waits for its button).
int c_lcdSign(const DeviceHandle& handle, unsigned char keyId, unsigned char hashAlg,
              const ByteArray& data, ByteArray& out, int selector);
/// Card symmetric cipher with a secret object, 240-byte pieces; CBC chains
/// the IV across pieces.
int c_symm_encrypt(const DeviceHandle& handle, unsigned char keyId, bool cbc,
                   const ByteArray& data, const ByteArray& iv, ByteArray& out);
int c_symm_decrypt(const DeviceHandle& handle, unsigned char keyId, bool cbc,
                   const ByteArray& data, const ByteArray& iv, ByteArray& out);
/// 0x9000 without a command.
int c_deleteCertAndKeyPair(const DeviceHandle& handle, unsigned char keyId);
/// 80 E4: clear an object's content.
int c_clearContent(const DeviceHandle& handle, unsigned char id);

// ---- Others ---------------------------------------------------------------

/// Sends a caller-built APDU (an empty one: ERROR_SO_PARAM).
int c_sendCommandDirect(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& out);
/// No serial-number source: -1.
int c_ca_getSN(const DeviceDescription* description, ByteArray& serial);
/// 1 when ch occurs in a or, at an index below a's length, in b; else 0.
int findx(const ByteArray& a, const ByteArray& b, unsigned char ch);
