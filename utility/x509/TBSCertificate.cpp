// SPDX-License-Identifier: Apache-2.0
// The signed part of a certificate, walked by position.
#include "utility/x509/X509Certificate.h"

#include "utility/asn1/Asn1ItemContainer.h"

namespace {

// The seven leading fields that parse() reads by position: version, serial number, signature
// algorithm, issuer, validity, subject and public key info.
constexpr unsigned int kMinTbsItems = 7;
// Content length of the [0] version wrapper: an INTEGER tag byte, a length byte of one, and the
// value byte.
constexpr unsigned int kVersionContentLength = 3;

}  // namespace

bool TBSCertificate::parseVersion(const CAsn1ItemBase& field)
{
    const unsigned char* c = field.contentData();
    // The || chain stops at the first failed test, so c is read only once the length is known to
    // be three.
    if (field.getTag() != 0 || field.getLength() != kVersionContentLength || c[0] != 0x02 ||
        c[1] != 0x01) {
        error.setError(INVALID_X509_CERT);
        return false;
    }
    // The encoded value is one less than the version, so a value byte of 2 gives version 3.
    version = c[2] + 1u;
    return true;
}

bool TBSCertificate::parse(const CAsn1ItemBase& tbs)
{
    if (tbs.getLength() == 0) {
        error.setError(EMPTY_TBS_CERT_BODY);
        return false;
    }
    CAsn1ItemContainer items;
    if (!items.parse(tbs.getValue())) {
        error.setError(INVALID_DER_DATA);
        return false;
    }
    if (items.itemCount() < kMinTbsItems) {
        error.setError(INVALID_X509_CERT);
        return false;
    }
    // Items after the seventh (unique identifiers, extensions) are not read.
    const bool ok = parseVersion(items.item(0)) && serialNumber.parse(items.item(1)) &&
                    signature.parse(items.item(2)) && issuer.parse(items.item(3)) &&
                    validity.parse(items.item(4)) && subject.parse(items.item(5)) &&
                    subjectPublicKeyInfo.parse(items.item(6));
    // item keeps the whole element only on success; after a failure, the fields parsed before the
    // failing one keep their new values.
    if (ok) item = tbs;
    return ok;
}
