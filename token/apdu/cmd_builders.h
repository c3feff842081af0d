// SPDX-License-Identifier: Apache-2.0
// Card layer: builders for every APDU the library sends. They only assemble
// bytes; sending, wrapping and reading status words happen above.
//
// Every builder clears its output first. A builder whose arguments cannot be
// encoded (data of the wrong size for a fixed Lc, a length mismatch, more
// than 65535 bytes) leaves the output empty: callers report that as a
// parameter error instead of sending a wrong command.
#pragma once

#include "utility/bytes/ByteArray.h"

template <typename T>
constexpr unsigned char HIBYTE_(T v) { return static_cast<unsigned char>((unsigned(v) >> 8) & 0xFF); }
template <typename T>
constexpr unsigned char LOBYTE_(T v) { return static_cast<unsigned char>(unsigned(v) & 0xFF); }

void cmdFileSelect(ByteArray& apdu, unsigned short fid);
void cmdReadBinary(ByteArray& apdu, unsigned short offset, unsigned int n);
void cmdWriteBinary(ByteArray& apdu, unsigned short offset, unsigned int n, const ByteArray& data);
void cmdGetRandom(ByteArray& apdu, unsigned int n);

// PIN commands carry a 128-byte card PIN block.
void cmdVerifyPwd(ByteArray& apdu, unsigned char pinType, const ByteArray& block);
void cmdModifyPwd(ByteArray& apdu, unsigned char pinType, const ByteArray& block);
void cmdRetryPwd(ByteArray& apdu, unsigned char pinType);
void cmdReloadSecretyObj(ByteArray& apdu, unsigned char id, const ByteArray& block);

void cmdGetKeyPair(ByteArray& apdu, unsigned char keyId, unsigned char alg);
/// Same bytes as cmdGetKeyPair; the flag is not sent.
void cmdGetSm2KeyPair(ByteArray& apdu, unsigned char keyId, unsigned char alg, int flag);

void cmdSymEncSetSO(ByteArray& apdu, unsigned char keyId);
void cmdSymEnc(ByteArray& apdu, unsigned int n, const ByteArray& data);
void cmdSymDecSetSO(ByteArray& apdu, unsigned char keyId);
void cmdSymDec(ByteArray& apdu, unsigned int n, const ByteArray& data);
void cmdAsymEncSetSO(ByteArray& apdu, unsigned char keyId);
void cmdAsymEnc(ByteArray& apdu, const ByteArray& data);
void cmdAsymDecSetSO(ByteArray& apdu, unsigned char keyId);
void cmdAsymDec(ByteArray& apdu, const ByteArray& data);

void cmdVerifySignSetSOAndHashAlgID(ByteArray& apdu, unsigned char keyId, unsigned char hashAlg);
void cmdSign(ByteArray& apdu, const ByteArray& data);
void cmdVerifySignSetSO(ByteArray& apdu, unsigned char keyId);
/// Recovers an RSA signature block; the key is the one of the preceding
/// security environment, keyId is not sent.
void cmdVerifySign(ByteArray& apdu, unsigned char keyId, const ByteArray& signature);

void cmdTradeSignSetSO(ByteArray& apdu, unsigned char keyId, unsigned char hashAlg);
/// p2: 0x9B more pieces follow, 0x9A last piece.
void cmdTradeSign(ByteArray& apdu, unsigned char p2, const ByteArray& piece);
void cmdGetKeyResult(ByteArray& apdu);
void cmdSetCharacter(ByteArray& apdu, unsigned char characterSet);
void cmdSetLanguage(ByteArray& apdu, unsigned char language);
void cmdGetDevInfo(ByteArray& apdu);
void cmdGetSOInfo(ByteArray& apdu, unsigned char id);
void cmdReadPlainKey(ByteArray& apdu, unsigned char id);

/// digest: 32 bytes.
void cmdECCVerifySignSetSO(ByteArray& apdu, unsigned char keyId, const ByteArray& digest);
/// signature: r || s, 64 bytes.
void cmdECCVerifySign(ByteArray& apdu, const ByteArray& signature);
ByteArray cmdECCGetZSetSO(unsigned char keyId);
/// userId: 16 bytes.
ByteArray cmdECCGetZ(const ByteArray& userId);

void cmdInit(ByteArray& apdu, const ByteArray& block);
void cmdGenPkcs10(ByteArray& apdu);
/// p1: the wrapping key's object id, p2: the key-pair slot. blob2 is sent
/// first, blob1 (the key pair) last, under one extended length.
void cmdImportKeyPair(ByteArray& apdu, unsigned char p2, unsigned char p1, const ByteArray& blob1,
                      const ByteArray& blob2);
void cmdClearContent(ByteArray& apdu, unsigned char id);

/// General security environment 80 22 p1 p2; the rest depends on (p1, p2).
void cmdSetSE(ByteArray& apdu, unsigned char p1, unsigned char p2, unsigned char keyId,
              unsigned char alg, bool withData, const ByteArray& data, unsigned char extra);
