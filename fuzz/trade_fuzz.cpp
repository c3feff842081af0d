// SPDX-License-Identifier: Apache-2.0
// Fuzz target: recognition of transaction data (XML documents and "~|~"
// field lists) and the UTF-8 to GBK conversion behind it. The first byte
// picks the hash identifier; the rest is the caller's data, not terminated.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "skf/objects/CDeviceObj.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 0xFFFFFF) return 0;
    const unsigned int alg = data[0] & 0x07;
    ByteArray text;
    bool utf8 = true;
    (void)CDeviceObj::isSignFormat(alg, data + 1, static_cast<unsigned int>(size - 1), text, utf8);

    std::vector<char> in(data + 1, data + size);
    in.push_back(0);
    std::vector<char> out(size / 2 + 1);
    (void)CDeviceObj::utf8_to_gbk(in.data(), out.data(), out.size());
    return 0;
}
