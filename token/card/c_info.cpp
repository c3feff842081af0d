// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface: device and object information, the
// button-wait result and the display language.
#include "token/apdu/cmd_builders.h"
#include "token/card/c_card.h"
#include "token/card/c_send.h"

using tok::ERROR_SO_PARAM;
using tok::LITVAL_RTN_OK;

namespace {

constexpr unsigned int kSerialFirst = 10;
constexpr unsigned int kSerialScanEnd = 41;  // bytes 10..41 are scanned
constexpr unsigned int kSerialEnd = 41;      // the text ends with byte 40
constexpr unsigned int kSerialHexAt = 25;
constexpr unsigned int kDefaultPinAt = 57;

// 80 30; a 9000 answer shorter than the decoders read is refused (-1).
int readDeviceInfo(const DeviceHandle& h, ByteArray& answer)
{
    ByteArray apdu;
    cmdGetDevInfo(apdu);
    const int sw = tok::card::send(h, apdu, answer, ERROR_SO_PARAM);
    // A non-9000 status passes through unchanged whatever the answer's length; only a short 9000
    // answer becomes -1.
    if (sw == LITVAL_RTN_OK && answer.length() < DEVICE_INFO_MIN_LENGTH) return -1;
    return sw;
}

ByteArray serialText(const ByteArray& a)
{
    // Leading zero bytes from byte 10 on are skipped. If bytes 10..12 are zero and byte 13 is not,
    // the text is bytes 13..40, which is 28 bytes.
    unsigned int start = kSerialFirst;
    while (start <= kSerialScanEnd && a[start] == 0) ++start;
    // When bytes 10..41 are all zero, the result is bytes 0..40, head included.
    if (start > kSerialScanEnd) return a.sub(0, kSerialEnd);
    // The first non-zero byte is byte 41, past the end of the text, so the serial text is empty.
    if (start >= kSerialEnd) return ByteArray();
    return a.sub(start, kSerialEnd - start);
}

void decodeHead(const ByteArray& a, DeviceInfo& info)
{
    info._infoHead.clear();
    info._infoHead = a.sub(0, 8);
    info._infoByte8 = a[8];
}

}  // namespace

// In this layout the serial text spans bytes 10..40 and the hex serial covers bytes 25..40, so the
// two overlap. info is changed only after a successful read; _infoValid is set last.
int c_getDeviceInfo(const DeviceHandle& handle, DeviceInfo& info)
{
    ByteArray a;
    const int sw = readDeviceInfo(handle, a);
    if (sw != LITVAL_RTN_OK) return sw;
    decodeHead(a, info);
    info._serialNumber.clear();
    info._serialNumber = serialText(a);
    info._serialHex.clear();
    info._serialHex = a.sub(kSerialHexAt, 16).byteToString();
    info._defaultPinFlag = a[kDefaultPinAt];
    info._infoValid = 1;
    return sw;
}

int c_getDeviceInfo1(const DeviceHandle& handle, DeviceInfo& info)
{
    ByteArray a;
    const int sw = readDeviceInfo(handle, a);
    if (sw != LITVAL_RTN_OK) return sw;
    decodeHead(a, info);
    info._serialNumber.clear();
    info._serialHex.clear();
    // Byte 2 chooses the layout. When it is 1, the serial is bytes 20..24 in upper-case hex (10
    // characters), the hex serial is bytes 25..40, and the flag is byte 41. Otherwise the serial
    // is bytes 9..24 cut at the first zero, so "AB\0..." gives "AB", the hex serial is bytes
    // 41..56, and the flag is byte 57.
    if (a[2] == 1) {
        info._defaultPinFlag = a[41];
        info._serialNumber = a.sub(20, 5).byteToString().toUpper();
        info._serialHex = a.sub(25, 16).byteToString();
    } else {
        info._defaultPinFlag = a[kDefaultPinAt];
        const ByteArray text = a.sub(9, 16);
        const int nul = text.indexOf(static_cast<unsigned char>(0), 0);
        info._serialNumber = nul < 0 ? text : text.left(static_cast<unsigned int>(nul));
        info._serialHex = a.sub(41, 16).byteToString();
    }
    info._infoValid = 1;
    return sw;
}

int c_isDefaultPin(const DeviceHandle& handle, bool& isDefault)
{
    isDefault = false;
    ByteArray a;
    ByteArray apdu;
    cmdGetDevInfo(apdu);
    // The answer is read directly, without the minimum-length check. Instead the length guard
    // below keeps index 57 in range, and any flag value other than 1 counts as not default.
    const int sw = tok::card::send(handle, apdu, a, ERROR_SO_PARAM);
    if (sw == LITVAL_RTN_OK && a.length() > kDefaultPinAt) isDefault = a[kDefaultPinAt] == 1;
    return sw;
}

// One command; send empties out first, so a failure leaves out empty.
int c_readSoidInfo(const DeviceHandle& handle, unsigned char id, ByteArray& out)
{
    ByteArray apdu;
    cmdGetSOInfo(apdu, id);
    return tok::card::send(handle, apdu, out, ERROR_SO_PARAM);
}

int c_readPlainPubKey(const DeviceHandle& handle, unsigned char id, ByteArray& out)
{
    ByteArray apdu;
    cmdReadPlainKey(apdu, id);
    return tok::card::send(handle, apdu, out, ERROR_SO_PARAM);
}

int c_getUserOperator(const DeviceHandle& handle, ByteArray& out)
{
    ByteArray apdu;
    cmdGetKeyResult(apdu);
    return tok::card::send(handle, apdu, out, ERROR_SO_PARAM);
}

int c_setLanguage(const DeviceHandle& handle, unsigned char lang, unsigned char charset)
{
    // A zero value leaves that setting unchanged; when both are zero, nothing is sent.
    if (lang == 0 && charset == 0) return -1;
    ByteArray apdu;
    int sw = LITVAL_RTN_OK;
    if (charset != 0) {
        cmdSetCharacter(apdu, charset);
        sw = tok::card::send(handle, apdu, ERROR_SO_PARAM);
        // The character set goes first. Its failure stops the language command, and the result is
        // the status of the last command sent.
        if (sw != LITVAL_RTN_OK) return sw;
    }
    if (lang != 0) {
        cmdSetLanguage(apdu, lang);
        sw = tok::card::send(handle, apdu, ERROR_SO_PARAM);
    }
    return sw;
}
