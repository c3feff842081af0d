// SPDX-License-Identifier: Apache-2.0
// Token layer: device enumeration over the transport's node list.
#include "token/transport/dev_enumDevice.h"

#include "token/transport/massio_libudev.h"

#include <cstring>

int dev_enumDevice(std::vector<DeviceDescription>& list)
{
    list.clear();
    char buffer[2048] = {};
    // In: the capacity of buffer; out: the bytes used, final NUL not counted.
    int used = sizeof buffer;
    int count = 0;
    // A failed enumeration still returns 0, with list left empty.
    if (tk_mass_enumdevice(buffer, &used, &count) != 0) return 0;
    int pos = 0;
    // Stops at the extra NUL that ends the list, or at the bytes used.
    while (pos < used && buffer[pos] != '\0') {
        const int n = static_cast<int>(std::strlen(buffer + pos));
        DeviceDescription d;
        d._path = ByteArray(reinterpret_cast<const unsigned char*>(buffer + pos),
                            static_cast<unsigned>(n));
        d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
        list.push_back(d);
        // Steps over the path and its NUL; e.g. "/dev/sg1" moves pos by 9.
        pos += n + 1;
    }
    return 0;
}
