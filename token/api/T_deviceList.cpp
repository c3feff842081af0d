// SPDX-License-Identifier: Apache-2.0
// Token layer, T_* interface: the device list, the text form in which the
// tokens present are reported ("path|protocol|vidPid" entries joined by
// "$"), its writer T_EnumDevice and its reader Wrap_T_EnumDevice.
#include "token/api/T_interface.h"

#include "token/card/c_card.h"

#include <limits>

namespace {

constexpr unsigned char kFieldBar = '|';
constexpr unsigned char kEntrySeparator = '$';
/// A final piece shorter than this cannot be an entry.
constexpr unsigned int kShortestEntry = 2;

/// Decimal digits as a number; 0 for anything else (empty, a sign, a
/// letter, a value that overflows).
unsigned int decimal(const ByteArray& text)
{
    if (text.isEmpty()) return 0;
    unsigned long long value = 0;
    for (unsigned int i = 0; i < text.length(); ++i) {
        const unsigned char c = text.at(i);
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<unsigned int>::max()) return 0;
    }
    return static_cast<unsigned int>(value);
}

}  // namespace

ByteArray DeviceDescription::serialization() const
{
    ByteArray text = _path;
    text.append(kFieldBar);
    text.append(ByteArray().fromNumber(static_cast<int>(_protocol), 10));
    text.append(kFieldBar);
    text.append(_vidPid);
    return text;
}

DeviceDescription DeviceDescription::reserialization(const ByteArray& text)
{
    DeviceDescription d;
    const int first = text.indexOf(kFieldBar, 0);
    if (first < 0) return d;
    const int second = text.indexOf(kFieldBar, static_cast<unsigned int>(first) + 1);
    if (second < 0) return d;
    const int third = text.indexOf(kFieldBar, static_cast<unsigned int>(second) + 1);
    const unsigned int end = third < 0 ? text.length() : static_cast<unsigned int>(third);
    d._path = text.left(static_cast<unsigned int>(first));
    d._protocol = decimal(text.sub(first + 1, second - first - 1));
    d._vidPid = text.sub(second + 1, end - second - 1);
    return d;
}

bool T_EnumDevice(ByteArrayBuffer& list)
{
    std::vector<DeviceDescription> tokens;
    if (!c_enumDevice(tokens) || tokens.empty()) return false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const DeviceDescription& d = tokens[i];
        ByteArray entry;
        if (i > 0) entry.append(kEntrySeparator);
        entry.append(d.serialization());
        // The separator goes in with its entry or not at all.
        if (list.length() + entry.length() > list.capacity() || !list.append(entry)) return false;
    }
    return true;
}

std::vector<DeviceDescription> Wrap_T_EnumDevice()
{
    ByteArrayBuffer buffer(DEVICE_LIST_CAPACITY);
    (void)T_EnumDevice(buffer);
    const ByteArray text = buffer.toByteArray();
    std::vector<DeviceDescription> out;
    unsigned int start = 0;
    for (int sep = text.indexOf(kEntrySeparator, 0); sep >= 0;
         sep = text.indexOf(kEntrySeparator, start)) {
        out.push_back(DeviceDescription::reserialization(text.sub(start, sep - start)));
        start = static_cast<unsigned int>(sep) + 1;
    }
    if (text.length() >= start + kShortestEntry) {
        const DeviceDescription last =
            DeviceDescription::reserialization(text.sub(start, ByteArray::npos));
        if (last._protocol != DeviceDescription::PROTOCOL_NONE) out.push_back(last);
    }
    return out;
}
