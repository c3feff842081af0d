// SPDX-License-Identifier: Apache-2.0
// Fuzz target: distinguished names, read and written back both ways (as
// read, and afresh from the attributes).
#include "fuzz/fuzz_util.h"
#include "utility/x509/DistinguishName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DistinguishName dn;
    if (!dn.parse(fuzz::firstItem(fuzz::bytes(data, size)))) return 0;
    (void)dn.make();
    for (unsigned int i = 0; i <= dn.getOrganizationUnitNameCount(); ++i)
        (void)dn.getOrganizationUnitName(i);
    dn.setLocalityName("x", DistinguishName::UTF8String);
    const ByteArray fresh = dn.make();
    DistinguishName again;
    (void)again.parse(fuzz::firstItem(fresh));
    return 0;
}
