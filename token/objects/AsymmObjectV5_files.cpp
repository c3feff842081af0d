// SPDX-License-Identifier: Apache-2.0
// Token layer: a key pair's attribute file and certificate file.
#include "token/card/c_card.h"
#include "token/objects/AsymmObjectV5.h"
#include "token/objects/AttrManager.h"
#include "token/types/TokenResult.h"

namespace {

/// Files are addressed with 15-bit offsets: nothing lies beyond this.
constexpr unsigned kMaxFileSize = tok::LITVAL_OS_MAX + 1;
// Five bytes cover the 0x30 tag, a 0x83 length marker and three length bytes, which is the longest
// form getCertLen accepts.
constexpr unsigned kCertHeadLength = 5;

bool fill(ByteArrayBuffer& buffer, const ByteArray& value)
{
    // Values longer than the buffer's capacity are refused, and the buffer is left untouched.
    if (value.length() > buffer.capacity()) return false;
    buffer = value;
    return true;
}

}  // namespace

unsigned AsymmObjectV5::getCertLen(const ByteArray& head)
{
    // The returned length includes the header. For example, 30 82 03 1A gives 3*256 + 0x1A + 4 =
    // 798. Short-form lengths, 0x80 and 0x84 all return 0.
    if (head.length() < kCertHeadLength || head.at(0) != 0x30) return 0;
    switch (head.at(1)) {
    case 0x81: return head.at(2) + 3u;
    case 0x82: return head.at(2) * 256u + head.at(3) + 4u;
    case 0x83: return head.at(2) * 65536u + head.at(3) * 256u + head.at(4) + 5u;
    default: return 0;
    }
}

UKeyError AsymmObjectV5::readCertUpTo(unsigned limit, ByteArray& out)
{
    int sw = c_selectFile(connection(), _info._fileIds[SecureObjectInfo::FILE_ID_CERTIFICATE]);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_SELECT_FILE, sw);
    ByteArray head;
    sw = c_readBinFile(connection(), 0, kCertHeadLength, head);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_READ_FILE, sw);
    const unsigned length = getCertLen(head);
    // If the file does not start with a long-form certificate header, the result is E_T_NO_CERT
    // rather than a read error.
    if (length == 0) return UKeyError(tok::E_T_NO_CERT, sw);
    // A stored length the file cannot hold is not a certificate; one the
    // caller cannot take is refused before anything is read.
    if (length > kMaxFileSize) return UKeyError(tok::E_T_NO_CERT, sw);
    // The limit is checked after the file-size check, so a length that is too large for the file
    // reports E_T_NO_CERT and never E_T_BUFFER_TOO_SMALL.
    if (length > limit) return UKeyError(tok::E_T_BUFFER_TOO_SMALL, sw);
    ByteArray cert;
    sw = c_readBinFile(connection(), 0, static_cast<int>(length), cert);
    // A read that returns fewer bytes than the header announced counts as a read failure, and out
    // is left untouched.
    if (sw != tok::LITVAL_RTN_OK || cert.length() != length)
        return UKeyError(tok::E_T_READ_FILE, sw);
    out = cert;
    return UKeyError(0, sw);
}

// With the file size as the limit, only the file-size check can refuse a certificate here.
UKeyError AsymmObjectV5::readCert(ByteArray& out) { return readCertUpTo(kMaxFileSize, out); }

UKeyError AsymmObjectV5::writeCert(const ByteArray& der)
{
    int sw = c_selectFile(connection(), _info._fileIds[SecureObjectInfo::FILE_ID_CERTIFICATE]);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_SELECT_FILE, sw);
    // The whole DER is written from offset 0 of the certificate file in one command.
    sw = c_updateBinFile(connection(), 0, static_cast<int>(der.length()), der);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_WRITE_CERT, sw);
    return UKeyError(0, sw);
}

UKeyError AsymmObjectV5::writeAttr(const std::map<int, ByteArray>& attrs)
{
    const AttrManager& layout = *AttrManager::getInstance();
    AttrItem item;
    for (const auto& [type, value] : attrs) {
        // All entries are validated before the file is selected, so a bad type or an oversize
        // value writes nothing.
        if (!layout.findAttrItem(type, item) || value.length() > static_cast<unsigned>(item._length))
            return tok::E_T_OBJECT_ERROR;
    }
    int sw = c_selectFile(connection(), _info._fileIds[SecureObjectInfo::FILE_ID_ATTRIBUTES]);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_SELECT_FILE, sw);
    for (const auto& [type, value] : attrs) {
        layout.findAttrItem(type, item);
        // Values shorter than their slot are written only for their own length, at the slot's
        // offset. If a write fails partway through, entries written earlier in key order stay
        // written.
        sw = c_updateBinFile(connection(), item._offset, static_cast<int>(value.length()), value);
        if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_ATTRIBUTE_FILE, sw);
    }
    return UKeyError(0, sw);
}

UKeyError AsymmObjectV5::readAttr(std::map<int, ByteArrayBuffer>& attrs)
{
    const AttrManager& layout = *AttrManager::getInstance();
    AttrItem item;
    for (const auto& entry : attrs) {
        const int type = entry.first;
        // The certificate and the public key are read from the card, not from the layout, so they
        // bypass the layout check.
        if (type != ATTR_VALUE && type != ATTR_MODULUS && !layout.findAttrItem(type, item))
            return tok::E_T_OBJECT_ERROR;
    }
    auto cert = attrs.find(ATTR_VALUE);
    if (cert != attrs.end()) {
        ByteArray der;
        // Passing the buffer's capacity as the limit means an oversize certificate is refused
        // before its body is read.
        UKeyError rc = readCertUpTo(cert->second.capacity(), der);
        if (rc != 0) return rc;
        if (!fill(cert->second, der)) return tok::E_T_BUFFER_TOO_SMALL;
    }
    auto modulus = attrs.find(ATTR_MODULUS);
    if (modulus != attrs.end()) {
        ByteArray key;
        UKeyError rc = readPublicKey(key);
        if (rc != 0) return rc;
        // RSA keys come with their 4-byte exponent appended.
        if (key.length() == 132 || key.length() == 260) key = key.left(key.length() - 4);
        if (!fill(modulus->second, key)) return tok::E_T_BUFFER_TOO_SMALL;
    }
    // Buffers filled above keep their values even if the attribute file read fails.
    return readAttrFile(attrs);
}

UKeyError AsymmObjectV5::readAttrFile(std::map<int, ByteArrayBuffer>& attrs)
{
    int sw = c_selectFile(connection(), _info._fileIds[SecureObjectInfo::FILE_ID_ATTRIBUTES]);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_SELECT_FILE, sw);
    const AttrManager& layout = *AttrManager::getInstance();
    for (auto& [type, buffer] : attrs) {
        // The certificate and public key are already filled by readAttr.
        if (type == ATTR_VALUE || type == ATTR_MODULUS) continue;
        ByteArray value;
        if (type == ATTR_MODULUS_BITS) {
            static const unsigned char kBits[3][2] = {{0x04, 0x00}, {0x08, 0x00}, {0x01, 0x00}};
            // The key type picks which two-byte value to return; a key type outside these three
            // gives E_T_OBJECT_ERROR.
            const int index = keyType() == tok::ALGO_RSA1024   ? 0
                              : keyType() == tok::ALGO_RSA2048 ? 1
                              : keyType() == tok::ALGO_SM2     ? 2
                                                               : -1;
            if (index < 0) return tok::E_T_OBJECT_ERROR;
            value = ByteArray(kBits[index], 2);
        } else {
            AttrItem item;
            // The result is ignored because readAttr, the caller here, has already checked every
            // type against the layout.
            layout.findAttrItem(type, item);
            sw = c_readBinFile(connection(), item._offset, item._length, value);
            if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_ATTRIBUTE_FILE, sw);
        }
        // Entries go in map key order. A failure stops the loop, and entries filled earlier keep
        // their values.
        if (!fill(buffer, value)) return tok::E_T_BUFFER_TOO_SMALL;
    }
    return UKeyError(0, sw);
}
