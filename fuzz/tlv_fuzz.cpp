// SPDX-License-Identifier: Apache-2.0
// Fuzz target: TLV record streams, DER item splitting, base64 and hex text.
#include <vector>

#include "fuzz/fuzz_util.h"
#include "utility/asn1/Asn1Item.h"
#include "utility/asn1/Asn1ItemContainer.h"
#include "utility/asn1/StringOp.h"
#include "utility/asn1/TLVStruct.h"
#include "utility/asn1/base64.h"
#include "utility/x509/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteArray in = fuzz::bytes(data, size);
    TLVStructContainer records;
    (void)records.parseStream(in);

    CAsn1ItemContainer items;
    // Then it is read as DER items; each item is tried as a bit string (re-encoded when it parses)
    // and its value as a time.
    if (items.parse(in)) {
        for (unsigned int i = 0; i < items.itemCount(); ++i) {
            Asn1BitString bits;
            if (bits.parse(items.item(i))) (void)bits.make();
            CDateTime t;
            (void)ValidateTime::parseTime(items.item(i).getValue(), t);
        }
    }

    // The same bytes as zero-terminated text.
    std::vector<char> text(data, data + size);
    // Fuzzer data has no terminator, so a NUL is added before the text functions read it.
    text.push_back(0);
    // The first decode gets room for size + 3 bytes, and the second claims only size / 2 of the
    // same buffer, so both the ample and the short output paths run without writing past the
    // buffer.
    std::vector<unsigned char> out(size + 3);
    (void)sc_base64_decode(text.data(), out.data(), static_cast<unsigned int>(out.size()));
    (void)sc_base64_decode(text.data(), out.data(), static_cast<unsigned int>(size / 2));
    // 2 * size + 8 bytes leaves room for the encoded text of size input bytes.
    std::vector<unsigned char> encoded(2 * size + 8);
    (void)sc_base64_encode(data, static_cast<unsigned int>(size), encoded.data(),
                           static_cast<unsigned int>(encoded.size()), 16);
    // raw holds size / 2 + 1 bytes, enough for the hex digits text can supply.
    std::vector<char> raw(size / 2 + 1);
    (void)StringOp::str2byte(text.data(), raw.data(), static_cast<unsigned int>(raw.size()));
    (void)StringOp::getbyte(text.data(), static_cast<unsigned short>(size));
    return 0;
}
