// SPDX-License-Identifier: Apache-2.0
// Fuzz target: PKCS#7 content types and PKCS#10 requests read from the same
// bytes.
#include "fuzz/fuzz_util.h"
#include "utility/x509/Pkcs10.h"
#include "utility/x509/Pkcs7.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Only the first DER item of the input is used, and every parser below gets that same item
    // independently.
    const CAsn1ItemBase item = fuzz::firstItem(fuzz::bytes(data, size));
    PKCS7::SignedData sd;
    if (sd.parse(item)) {
        // After a successful parse, each signer info and digest algorithm by index is encoded
        // back.
        for (unsigned int i = 0; i <= sd.getSignerInfoCount(); ++i) (void)sd.getSignerInfo(i).make();
        for (unsigned int i = 0; i <= sd.getDigestAlgorithmIdentifierCount(); ++i)
            (void)sd.getDigestAlgorithmIdentifier(i).make();
        (void)sd.getCertificates(0);
    }
    PKCS7::SignerInfo si;
    // The same item is also tried as a lone SignerInfo, ContentInfo and PKCS#10 request, and each
    // one that parses is encoded again.
    if (si.parse(item)) (void)si.make();
    PKCS7::EncryptedData enc;
    (void)enc.parse(item);
    PKCS7::ContentInfo info;
    if (info.parse(item)) (void)info.make();
    PKCS10::CertificationRequest csr;
    if (csr.parse(item)) (void)csr.make();
    return 0;
}
