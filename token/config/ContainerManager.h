// SPDX-License-Identifier: Apache-2.0
// Token layer, configuration file: the eight container records of "P2"
// (in use, signing-key and exchange-key SO ids, type, name) as a 552-byte
// image in memory; single records are written back to the file. Calls the
// card command interface through P2File.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "utility/bytes/ByteArray.h"

#include <vector>

/// One container as handed to the device object.
struct ContainerConfigData {
    unsigned char _conType = 0;  ///< 0 none, 1 RSA, 2 SM2
    unsigned char _signSoId = 0;
    unsigned char _exSoId = 0;
    ByteArray _conName;          ///< up to the first NUL
};

class ContainerManager {
public:
    static constexpr unsigned kRecordSize = 69;  ///< header (4) + name (65)
    static constexpr unsigned kSlots = 8;
    static constexpr unsigned kImageSize = kRecordSize * kSlots;
    /// Longest name a record can hold with its terminating NUL.
    static constexpr unsigned kMaxNameLength = 64;

    /// Takes the image when it is exactly 552 bytes.
    bool init(const ByteArray& image);
    /// Takes a fresh image read from the token (another process may have
    /// changed it) while keeping the containers created here and not yet
    /// written: each goes to the lowest slot the fresh image leaves free,
    /// unless the token now holds a record of that name (which then is the
    /// container) or no slot is free (it is dropped). False, nothing
    /// changed, for an image that is not 552 bytes.
    bool reload(const ByteArray& image);

    /// Every record in use, in slot order. 0, or E_T_OBJECT_ERROR.
    int enumContainer(std::vector<ContainerConfigData>& out) const;
    /// 0; E_T_OBJECT_ERROR (no image, or empty name); E_T_GET_CONTAINER_INFO
    /// (no record of that name).
    int connectContainer(const DeviceHandle& handle, const ByteArray& name,
                         ContainerConfigData& out) const;
    /// The record of that name, or a new one in the lowest free slot, in
    /// memory only (the next updateContainer writes it). 0; E_T_OBJECT_ERROR
    /// (no image, or empty name); E_T_INVALID_PARAM (a name that does not
    /// fit a record, or holds a NUL); E_T_NO_FREE_CONTAINER.
    int createContainer(const DeviceHandle& handle, const ByteArray& name,
                        ContainerConfigData& out);
    /// Rewrites the record named _conName with the data's ids and type, in
    /// "P2" and in memory. 0, or -1 (no such record, or a write failed).
    int updateContainer(const DeviceHandle& handle, const ContainerConfigData& data);
    /// Replaces the record of that name by an empty one. 0 or -1.
    int deleteContainer(const DeviceHandle& handle, const ByteArray& name);
    /// Worker of the two above: slot 0..7, an empty name clears the slot.
    /// With write set, "P2" is written first; on failure -1 and the memory
    /// image stays as it was.
    int modifyContainer(const DeviceHandle& handle, int slot, const ByteArray& name,
                        unsigned char signSoId, unsigned char exSoId, unsigned char type,
                        bool write);

    const ByteArray& image() const { return _image; }

private:
    bool ready() const { return _image.length() == kImageSize; }
    /// Slot of the record in use whose name matches; -1 when none.
    int findSlot(const ByteArray& name) const;
    ContainerConfigData record(int slot) const;
    bool used(int slot) const;
    /// Lowest slot not in use; -1 when all are.
    int freeSlot() const;
    void forgetPending(const ByteArray& name);

    ByteArray _image;
    /// Names created in memory only, not yet written to the token.
    std::vector<ByteArray> _pending;
};
