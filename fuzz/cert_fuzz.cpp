// SPDX-License-Identifier: Apache-2.0
// Fuzz target: certificate loading and every accessor a caller uses after a
// successful load.
#include <initializer_list>

#include "fuzz/fuzz_util.h"
#include "utility/x509/X509Certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CX509Certificate cert;
    // Only a successful load goes on; each accessor's result is thrown away, since only the calls
    // themselves are being exercised.
    if (!cert.loadFromData(fuzz::bytes(data, size))) return 0;
    (void)cert.subject().getCommonName();
    (void)cert.issuer().getOrganizationName();
    (void)cert.issuer().make();
    (void)cert.getSerialNumber().getEncodingData();
    (void)cert.validate().getStartTime().toCK_DATE().data();
    (void)cert.publicKeyInfo().make();
    (void)cert.publicKeyInfo().getAlgorithmIdentifier().getAlgorithmOIDString();
    AlgorithmIdentifier alg;
    // The signature algorithm's OID is fed into a fresh AlgorithmIdentifier, so its OID-to-string
    // path also sees fuzzed input.
    alg.setAlgorithmOID(cert.signatureAlgorithm());
    (void)alg.getAlgorithmOIDString();
    ByteArray out;
    // Each of the five type codes is tried with BuildCertTLV on the same certificate, with out
    // reused each time.
    for (int type : {272, 273, 257, 129, 130}) (void)BuildCertTLV(out, type, cert);
    return 0;
}
