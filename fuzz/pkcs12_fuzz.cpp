// SPDX-License-Identifier: Apache-2.0
// Fuzz target: PKCS#12 PFX, its authenticated safe and the SafeContents in it.
#include "fuzz/fuzz_util.h"
#include "utility/x509/Pkcs12.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteArray in = fuzz::bytes(data, size);
    PKCS12::Pfx pfx;
    (void)pfx.parse(in);
    CAsn1ItemContainer parts;
    // Then the same structure is taken apart by hand: the outer item's content is split, and the
    // item at index 1 is taken as the authenticated safe, so fewer than two items stops here.
    if (!parts.parse(fuzz::firstItem(in).getValue()) || parts.itemCount() < 2) return 0;
    PKCS12::AuthSafe safe;
    if (!safe.parse(parts.item(1))) return 0;
    CAsn1ItemContainer infos;
    const CAsn1ItemBase octets = fuzz::firstItem(safe.getContent());
    // Two levels of wrapping are removed (the octet item, then its first item) to reach the list
    // of content infos.
    if (!infos.parse(fuzz::firstItem(octets.getValue()).getValue())) return 0;
    for (unsigned int i = 0; i < infos.itemCount(); ++i) {
        (void)PKCS12::SafeContents::parse(infos.item(i));
        PKCS7::EncryptedData enc;
        (void)enc.parse(infos.item(i));
    }
    return 0;
}
