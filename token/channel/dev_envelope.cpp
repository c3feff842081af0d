// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: the triple-DES envelope around protected
// commands and answers, and its PKCS#7 padding.
#include "token/channel/dev_channel_internal.h"

#include "utility/crypto/facade/crypto_facade.h"

namespace {

// The channel key keys two-key triple DES (K3 = K1).
ByteArray keyOf(const ByteArrayBuffer& key) { return key.toByteArray(); }

}  // namespace

// Always appends between 1 and 8 bytes, so a length that is already a multiple of 8 gains a whole
// block. For example, 13 bytes get three bytes of 03, and 16 bytes get eight bytes of 08.
void DeviceIO_padding_new(ByteArray& data)
{
    const unsigned char p = static_cast<unsigned char>(8 - data.length() % 8);
    for (unsigned i = 0; i < p; ++i) data.append(p);
}

bool IsPaddingValid(const ByteArray& data)
{
    const unsigned len = data.length();
    if (len == 0) return false;
    const unsigned n = data.at(len - 1);
    // Bounding n by the length keeps the loop start len - n from wrapping below zero.
    if (n > 8 || n > len) return false;
    for (unsigned i = len - n; i < len; ++i) {
        if (data.at(i) != n) return false;
    }
    return true;
}

bool ChannelEncrypt(const ByteArrayBuffer& key, const ByteArray& apdu, ByteArray& command)
{
    ByteArray padded(apdu);
    DeviceIO_padding_new(padded);
    // A three-byte Lc carries at most 65535 bytes.
    if (padded.length() > 0xFFFF) return false;
    ByteArray cipher;
    if (CalcDes3(cipher, SYMM_ECB_ENCRYPT, padded, padded.length(), keyOf(key), ByteArray()) != 0) {
        return false;
    }
    const unsigned n = cipher.length();
    const unsigned char head[4] = {0x80, 0x74, 0x00, 0x00};
    command = ByteArray(head, 4);
    // The short Lc form is used below 256 bytes, otherwise the extended form 00 hi lo. For
    // example, 264 cipher bytes give 00 01 08.
    if (n < 256) {
        command.append(static_cast<unsigned char>(n));
    } else {
        command.append(static_cast<unsigned char>(0));
        command.append(static_cast<unsigned char>(n >> 8));
        command.append(static_cast<unsigned char>(n));
    }
    command.append(cipher);
    return true;
}

bool ChannelDecrypt(const ByteArrayBuffer& key, const ByteArray& body, ByteArray& plain)
{
    const unsigned n = body.length();
    // Triple DES in ECB mode works on whole 8-byte blocks, and any padded body holds at least one.
    if (n < 8 || n % 8 != 0) return false;
    ByteArray out;
    if (CalcDes3(out, SYMM_ECB_DECRYPT, body, n, keyOf(key), ByteArray()) != 0) return false;
    if (!IsPaddingValid(out)) return false;
    // Drops the last n bytes, n being the padding length just checked. A body that decrypts to
    // data ending in 02 02 loses those two bytes.
    out.remove(out.length() - out.at(out.length() - 1), ByteArray::npos);
    plain = out;
    return true;
}
