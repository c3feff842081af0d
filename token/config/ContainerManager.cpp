// SPDX-License-Identifier: Apache-2.0
// Token layer, configuration file: the container records.
#include "token/config/ContainerManager.h"

#include "token/config/P2File.h"
#include "token/types/TokenResult.h"

namespace {

// Byte offsets inside one 69-byte record: a four-byte header (in-use flag, two SO ids, type)
// followed by the 65-byte name field at offset 4.
constexpr unsigned kUsed = 0, kSign = 1, kEx = 2, kType = 3, kName = 4;
constexpr unsigned char kInUse = 1;

/// The text of a name field: up to its first NUL.
ByteArray nameText(const ByteArray& field)
{
    // A field with no NUL is taken whole, all 65 bytes.
    const int end = field.indexOf(static_cast<unsigned char>(0), 0);
    return end < 0 ? field : field.left(static_cast<unsigned>(end));
}

// At most 64 bytes and no NUL, so the name plus the zero that ends it fits the 65-byte field and
// reads back unchanged through nameText.
bool nameFits(const ByteArray& name)
{
    return name.length() <= ContainerManager::kMaxNameLength &&
           name.indexOf(static_cast<unsigned char>(0), 0) < 0;
}

}  // namespace

bool ContainerManager::init(const ByteArray& image)
{
    if (image.length() != kImageSize) return false;
    _image = image;
    _pending.clear();
    return true;
}

bool ContainerManager::reload(const ByteArray& image)
{
    if (image.length() != kImageSize) return false;
    // Our unwritten claims may sit in slots another process has taken since.
    std::vector<ByteArray> claims;
    // The swap empties _pending before the loop, so only the claims placed again below are kept.
    claims.swap(_pending);
    _image = image;
    for (const ByteArray& name : claims) {
        if (findSlot(name) >= 0) continue;
        const int slot = freeSlot();
        // A default handle with write unset places the claim in memory only, the same way
        // createContainer places it.
        if (slot < 0 || modifyContainer(DeviceHandle(), slot, name, 0, 0, 0, false) != 0) continue;
        _pending.push_back(name);
    }
    return true;
}

int ContainerManager::freeSlot() const
{
    for (unsigned i = 0; i < kSlots; ++i)
        if (!used(static_cast<int>(i))) return static_cast<int>(i);
    return -1;
}

void ContainerManager::forgetPending(const ByteArray& name)
{
    for (auto it = _pending.begin(); it != _pending.end(); ++it) {
        if (*it == name) {
            _pending.erase(it);
            return;
        }
    }
}

bool ContainerManager::used(int slot) const
{
    // Only the value 1 marks a slot in use; any other byte counts as free.
    return _image.at(static_cast<unsigned>(slot) * kRecordSize + kUsed) == kInUse;
}

ContainerConfigData ContainerManager::record(int slot) const
{
    const unsigned at = static_cast<unsigned>(slot) * kRecordSize;
    ContainerConfigData d;
    d._signSoId = _image.at(at + kSign);
    d._exSoId = _image.at(at + kEx);
    d._conType = _image.at(at + kType);
    d._conName = nameText(_image.sub(at + kName, kRecordSize - kName));
    return d;
}

int ContainerManager::findSlot(const ByteArray& name) const
{
    // An empty name is never looked up, so it cannot match a record whose name field is all zeros.
    if (name.isEmpty()) return -1;
    for (unsigned i = 0; i < kSlots; ++i) {
        const int slot = static_cast<int>(i);
        // A slot that is not in use holds no container, whatever name is left in it.
        if (used(slot) && record(slot)._conName == name) return slot;
    }
    return -1;
}

int ContainerManager::enumContainer(std::vector<ContainerConfigData>& out) const
{
    out.clear();
    if (!ready()) return tok::E_T_OBJECT_ERROR;
    for (unsigned i = 0; i < kSlots; ++i)
        if (used(static_cast<int>(i))) out.push_back(record(static_cast<int>(i)));
    return 0;
}

int ContainerManager::connectContainer(const DeviceHandle&, const ByteArray& name,
                                       ContainerConfigData& out) const
{
    if (!ready() || name.isEmpty()) return tok::E_T_OBJECT_ERROR;
    const int slot = findSlot(name);
    if (slot < 0) return tok::E_T_GET_CONTAINER_INFO;
    out = record(slot);
    return 0;
}

int ContainerManager::createContainer(const DeviceHandle& handle, const ByteArray& name,
                                      ContainerConfigData& out)
{
    if (!ready() || name.isEmpty()) return tok::E_T_OBJECT_ERROR;
    if (!nameFits(name)) return tok::E_T_INVALID_PARAM;
    const int existing = findSlot(name);
    // An existing container is handed back as it is and is not added to the pending claims again.
    if (existing >= 0) {
        out = record(existing);
        return 0;
    }
    const int slot = freeSlot();
    if (slot < 0) return tok::E_T_NO_FREE_CONTAINER;
    if (modifyContainer(handle, slot, name, 0, 0, 0, false) != 0) return tok::E_T_OBJECT_ERROR;
    // Recorded so that reload can place this claim again if a fresh image takes its slot before
    // updateContainer writes it.
    _pending.push_back(name);
    out = record(slot);
    return 0;
}

int ContainerManager::updateContainer(const DeviceHandle& handle, const ContainerConfigData& data)
{
    if (!ready()) return -1;
    const int slot = findSlot(data._conName);
    if (slot < 0) return -1;
    return modifyContainer(handle, slot, data._conName, data._signSoId, data._exSoId,
                           data._conType, true);
}

int ContainerManager::deleteContainer(const DeviceHandle& handle, const ByteArray& name)
{
    if (!ready()) return -1;
    const int slot = findSlot(name);
    if (slot < 0) return -1;
    // An empty name makes modifyContainer write an all-zero record, clearing the in-use flag, ids,
    // type and name.
    return modifyContainer(handle, slot, ByteArray(), 0, 0, 0, true);
}

int ContainerManager::modifyContainer(const DeviceHandle& handle, int slot, const ByteArray& name,
                                      unsigned char signSoId, unsigned char exSoId,
                                      unsigned char type, bool write)
{
    if (!ready() || slot < 0 || slot >= static_cast<int>(kSlots) || !nameFits(name)) return -1;
    // The record starts as all zeros. For an empty name it stays so, and the bytes after a name
    // stay 0, which terminates it.
    ByteArray rec(static_cast<unsigned char>(0), kRecordSize);
    if (!name.isEmpty()) {
        rec.setAt(kUsed, kInUse);
        rec.setAt(kSign, signSoId);
        rec.setAt(kEx, exSoId);
        rec.setAt(kType, type);
        for (unsigned i = 0; i < name.length(); ++i) rec.setAt(kName + i, name.at(i));
    }
    if (write) {
        const ByteArray header = rec.left(kName);
        const ByteArray field = rec.sub(kName, kRecordSize - kName);
        // In P2 the headers and the names sit in two separate arrays, so each record takes two
        // writes. Slot 3 writes its header at kHeaderOffset + 3 * kHeaderSize and its name at
        // kNamesOffset + 3 * kContainerNameSize.
        const int headerAt = p2::kHeaderOffset + slot * p2::kHeaderSize;
        const int nameAt = p2::kNamesOffset + slot * p2::kContainerNameSize;
        // The name goes first for a record in use, and the header first when
        // clearing, so that a write cut short never leaves a slot marked in
        // use without its name.
        const bool clearing = name.isEmpty();
        if (p2::write(handle, clearing ? headerAt : nameAt, clearing ? header : field) != 0) return -1;
        if (p2::write(handle, clearing ? nameAt : headerAt, clearing ? field : header) != 0) return -1;
    }
    if (write) {
        // Written (or cleared) on the token: no longer a claim of ours only.
        const ByteArray previous = record(slot)._conName;
        forgetPending(previous);
        forgetPending(name);
    }
    // The memory image changes only here, after every requested write succeeded; a failed write
    // returns -1 above and leaves _image and _pending untouched.
    _image.replace(static_cast<unsigned>(slot) * kRecordSize, kRecordSize, rec);
    return 0;
}
