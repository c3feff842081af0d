// SPDX-License-Identifier: Apache-2.0
// Fuzz targets: turning the fuzzer's bytes into the inputs our parsers take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utility/asn1/Asn1ItemBase.h"

namespace fuzz {

inline ByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    // ByteArray lengths are 32-bit; libFuzzer inputs stay far below that.
    return ByteArray(data, static_cast<unsigned int>(size > 0xFFFFFF ? 0xFFFFFF : size));
}

inline CAsn1ItemBase firstItem(const ByteArray& in)
{
    CAsn1ItemBase item;
    CAsn1ItemBase::dump(in, item);
    return item;
}

}  // namespace fuzz
