// SPDX-License-Identifier: Apache-2.0
// Token layer: the attribute file layout. The order and lengths below are
// the file format: changing them moves every later attribute.
#include "token/objects/AttrManager.h"

namespace {

struct AttrSpec {
    int type;
    int length;
};

constexpr AttrSpec kLayout[] = {
    {0x0, 4},     // CLASS
    {0x1, 1},     // TOKEN
    {0x2, 1},     // PRIVATE
    {0x170, 1},   // MODIFIABLE
    {0x3, 128},   // LABEL
    {0x100, 4},   // KEY_TYPE
    {0x110, 8},   // START_DATE
    {0x111, 8},   // END_DATE
    {0x10C, 1},   // DERIVE
    {0x163, 1},   // LOCAL
    {0x102, 20},  // ID
    {0x103, 1},   // SENSITIVE
    {0x105, 1},   // DECRYPT
    {0x108, 1},   // SIGN
    {0x109, 1},   // SIGN_RECOVER
    {0x107, 1},   // UNWRAP
    {0x162, 1},   // EXTRACTABLE
    {0x165, 1},   // NEVER_EXTRACTABLE
    {0x164, 1},   // ALWAYS_SENSITIVE
    {0x210, 1},   // WRAP_WITH_TRUSTED
    {0x202, 1},   // ALWAYS_AUTHENTICATE
    {0x200, 1},   // SECONDARY_AUTH
    {0x201, 4},   // AUTH_PIN_FLAGS
    {0x101, 128}, // SUBJECT
    {0x120, 256}, // MODULUS
    {0x122, 4},   // PUBLIC_EXPONENT
    {0x121, 4},   // MODULUS_BITS
    {0x104, 1},   // ENCRYPT
    {0x10A, 1},   // VERIFY
    {0x10B, 1},   // VERIFY_RECOVER
    {0x106, 1},   // WRAP
    {0x86, 1},    // TRUSTED
    {0x87, 4},    // CERTIFICATE_CATEGORY
    {0x90, 32},   // CHECK_VALUE
    {0x89, 64},   // URL
    {0x8A, 32},   // HASH_OF_SUBJECT_PUBLIC_KEY
    {0x8B, 32},   // HASH_OF_ISSUER_PUBLIC_KEY
    {0x88, 4},    // JAVA_MIDP_SECURITY_DOMAIN
    {0x81, 192},  // ISSUER
    {0x82, 20},   // SERIAL_NUMBER
    {0x161, 4},   // VALUE_LEN
};

}  // namespace

AttrManager::AttrManager()
{
    for (const auto& a : kLayout) addAttrItem(a.type, a.length);
}

bool AttrManager::addAttrItem(int type, int length)
{
    for (const auto& item : _items)
        if (item._type == type) return false;
    const int offset = _items.empty() ? 0 : _items.back()._offset + _items.back()._length;
    _items.push_back(AttrItem{type, offset, length});
    return true;
}

bool AttrManager::findAttrItem(int type, AttrItem& out) const
{
    for (const auto& item : _items) {
        if (item._type != type) continue;
        out = item;
        return true;
    }
    return false;
}
