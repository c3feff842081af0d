// SPDX-License-Identifier: Apache-2.0
#include "token/objects/SecureObject.h"

#include <cassert>

// Parsing never clears the record first, so a 1-byte answer updates only _algId and leaves the
// file ids as they were.
bool SecureObjectInfo::parse(const ByteArray& answer)
{
    if (answer.length() != 1 && answer.length() != 5) return false;
    _algId = answer.at(0);
    if (answer.length() == 5) {
        // Each file id is two bytes: the attribute file at offsets 1–2, the certificate file at
        // 3–4.
        _fileIds[FILE_ID_ATTRIBUTES] = answer.sub(1, 2);
        _fileIds[FILE_ID_CERTIFICATE] = answer.sub(3, 2);
    }
    return true;
}

SecureObject::SecureObject()
    : _soId(0), _type(tok::OBJECT_TYPE_UNDEFINED), _device(nullptr), _state(tok::STATE_UNDEFINE)
{
}

SecureObject::SecureObject(UKeyDevice* device, int type)
    : _soId(0), _type(type), _device(device), _state(tok::STATE_UNDEFINE)
{
    // The type must be one of the four real object kinds (1 to 4); the check runs only in builds
    // without NDEBUG.
    assert(type > tok::OBJECT_TYPE_UNDEFINED && type < tok::OBJECT_TYPE_COUNT);
}

SecureObject::~SecureObject() = default;

int SecureObject::getAlgoId(int type)
{
    // Each internal type appears once in kAlgoMap, so the first match is the only one; for
    // example, 19 gives 0xD3.
    for (const auto& pair : tok::kAlgoMap)
        if (pair.type == type) return pair.cardId;
    return 0;
}

int SecureObject::getAlgoType(int cardId)
{
    // The scan runs in ascending type order, so 0xD3 gives 18 and 0x23 gives 40; 19, 20 and 41 are
    // never returned.
    for (const auto& pair : tok::kAlgoMap)
        if (pair.cardId == cardId) return pair.type;
    return 0;
}
