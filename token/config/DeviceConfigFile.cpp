// SPDX-License-Identifier: Apache-2.0
// Token layer, configuration file: "P2" access and its caches.
#include "token/config/DeviceConfigFile.h"

#include "token/config/ContainerManager.h"
#include "token/config/P2File.h"
#include "token/config/SoidStateManager.h"
#include "token/types/TokenResult.h"

void DeviceConfigFile::init(const DeviceHandle& handle)
{
    // Clearing the caches makes the next getSoidState or getContainerInfo read from the token
    // through the new handle.
    _hDev = handle;
    clearIdxData();
}

bool DeviceConfigFile::readSoInfo()
{
    ByteArray table;
    if (p2::read(_hDev, p2::kSoTableOffset, p2::kSoTableSize, table) != 0) return false;
    // The cache is set only on success, so a failed read leaves the previous table in place.
    _soTable = table;
    return true;
}

bool DeviceConfigFile::readContainerInfo()
{
    ByteArray area;
    if (p2::read(_hDev, p2::kHeaderOffset, p2::kContainerAreaSize, area) != 0) return false;
    // Regroup into records: each slot's header followed by its name.
    const int namesAt = p2::kNamesOffset - p2::kHeaderOffset;
    ByteArray image;
    for (int i = 0; i < p2::kContainerSlots; ++i) {
        image.append(area.sub(static_cast<unsigned>(i * p2::kHeaderSize), p2::kHeaderSize));
        image.append(area.sub(static_cast<unsigned>(namesAt + i * p2::kContainerNameSize),
                              p2::kContainerNameSize));
    }
    // The length check ensures the regrouped image has the size ContainerManager accepts.
    if (image.length() != ContainerManager::kImageSize) return false;
    _containers = image;
    return true;
}

bool DeviceConfigFile::getSoidState(ByteArray& out)
{
    // An empty cache means not yet read, or cleared. It is filled from the token once and reused
    // afterwards.
    if (_soTable.isEmpty() && !readSoInfo()) return false;
    out = _soTable;
    return true;
}

bool DeviceConfigFile::getContainerInfo(ByteArray& out)
{
    if (_containers.isEmpty() && !readContainerInfo()) return false;
    out = _containers;
    return true;
}

bool DeviceConfigFile::getTokenName(ByteArrayBuffer& out)
{
    ByteArray field;
    if (p2::read(_hDev, p2::kNameOffset, p2::kNameSize, field) != 0) return false;
    const int end = field.indexOf(static_cast<unsigned char>(0), 0);
    ByteArray name = end < 0 ? field : field.left(static_cast<unsigned>(end));
    // An empty field, one whose first byte is NUL, yields the default name instead.
    if (name.isEmpty()) name = p2::kDefaultTokenName;
    // A name longer than the caller's buffer fails rather than being cut short.
    if (name.length() > out.capacity()) return false;
    out = name;
    return true;
}

bool DeviceConfigFile::setTokenName(const ByteArray& name)
{
    if (name.length() + 1 > static_cast<unsigned>(p2::kNameSize)) return false;
    ByteArray field = name;
    // Only the name and its NUL are written. The bytes after them keep their old values, which
    // getTokenName ignores because they follow the first NUL.
    field.append(static_cast<unsigned char>(0));
    return p2::write(_hDev, p2::kNameOffset, field) == 0;
}

int DeviceConfigFile::getQuickLoginFlag(bool& on)
{
    ByteArray flag;
    UKeyError rc = p2::read(_hDev, p2::kQuickLoginOffset, 1, flag);
    if (rc != 0) return rc.code();
    // The factory image leaves the byte 0, which means on.
    on = flag.at(0) == 0 || flag.at(0) == p2::kQuickLoginOn;
    return 0;
}

int DeviceConfigFile::setQuickLoginFlag(bool on)
{
    const unsigned char value = on ? p2::kQuickLoginOn : p2::kQuickLoginOff;
    return p2::write(_hDev, p2::kQuickLoginOffset, ByteArray(value, 1)).code();
}

void DeviceConfigFile::clearIdxData()
{
    _soTable.clear();
    _containers.clear();
}

ByteArray DeviceConfigFile::factoryImage()
{
    // The factory SO table leads the image, and zeros fill it up to the P2 file size.
    ByteArray image(SoidStateManager::kFactoryTable, SoidStateManager::kFactoryTableSize);
    image.append(ByteArray(static_cast<unsigned char>(0),
                           p2::kFileSize - SoidStateManager::kFactoryTableSize));
    return image;
}

bool DeviceConfigFile::resetDeviceConfigFile()
{
    if (p2::write(_hDev, 0, factoryImage()) != 0) return false;
    clearIdxData();  // the cached areas no longer match the file
    return true;
}
