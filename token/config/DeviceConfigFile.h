// SPDX-License-Identifier: Apache-2.0
// Token layer, configuration file: reads and writes "P2" for one open
// device and caches its two bulk areas (the SO state table and the
// container area) until they are cleared. Calls the card command interface
// through P2File.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "token/types/UKeyError.h"
#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

class DeviceConfigFile {
public:
    /// Takes a copy of the connection and empties both caches.
    void init(const DeviceHandle& handle);

    /// The 126-byte SO state table (read once, then cached); false when it
    /// cannot be read.
    bool getSoidState(ByteArray& out);
    /// The 552-byte container image (8 records of header and name; read
    /// once, then cached); false when it cannot be read.
    bool getContainerInfo(ByteArray& out);
    /// The token name up to its first NUL, or the default name when the
    /// token has none. Not cached.
    bool getTokenName(ByteArrayBuffer& out);
    /// Writes name and a NUL; false, nothing written, when that exceeds 32
    /// bytes.
    bool setTokenName(const ByteArray& name);
    /// 0 with on := (byte 0 or 1), E_T_SELECT_FILE or E_T_READ_FILE.
    int getQuickLoginFlag(bool& on);
    /// 0, E_T_SELECT_FILE or E_T_WRITE_FILE.
    int setQuickLoginFlag(bool on);
    /// Forgets both caches; the next get reads the file again.
    void clearIdxData();
    /// Writes the factory image of the whole file.
    bool resetDeviceConfigFile();
    /// Kept for the device's cache switch; the caches do not depend on it.
    void setCacheFlag(bool flag) { _cacheFlag = flag; }
    bool cacheFlag() const { return _cacheFlag; }

    /// The 1312-byte factory image.
    static ByteArray factoryImage();

private:
    bool readSoInfo();
    bool readContainerInfo();

    DeviceHandle _hDev;
    ByteArray _soTable;
    ByteArray _containers;
    bool _cacheFlag = true;
};
