// SPDX-License-Identifier: Apache-2.0
// PKCS#11 attribute values taken from a parsed certificate.
#include "utility/x509/X509Certificate.h"

namespace {

constexpr int kStartDate = 272;       // CKA_START_DATE
constexpr int kEndDate = 273;         // CKA_END_DATE
constexpr int kSubject = 257;         // CKA_SUBJECT
constexpr int kIssuer = 129;          // CKA_ISSUER
constexpr int kSerialNumber = 130;    // CKA_SERIAL_NUMBER
constexpr unsigned int kVendorPublicKeyInfo = 0x800000C8;
constexpr unsigned int kDateLength = 8;

}  // namespace

bool BuildCertTLV(ByteArray& out, int type, const CX509Certificate& cert)
{
    // Every value is built first, so a certificate missing any one of them, or with a date
    // C_CK_DATE refuses (8 digits are expected), fails for every type, even one that needs only
    // another value.
    const ValidateTime validity = cert.validate();
    const ByteArray notBefore = validity.getStartTime().toCK_DATE().data();
    const ByteArray notAfter = validity.getEndTime().toCK_DATE().data();
    const ByteArray subject = cert.subject().make();
    const ByteArray issuer = cert.issuer().make();
    const ByteArray serial = cert.getSerialNumber().getEncodingData();
    const ByteArray keyInfo = cert.publicKeyInfo().make();
    if (notBefore.length() != kDateLength || notAfter.length() != kDateLength ||
        subject.isEmpty() || issuer.isEmpty() || serial.isEmpty() || keyInfo.isEmpty())
        return false;

    switch (type) {
    case kStartDate: out = notBefore; return true;
    case kEndDate: out = notAfter; return true;
    case kSubject: out = subject; return true;
    case kIssuer: out = issuer; return true;
    case kSerialNumber: out = serial; return true;
    default: break;
    }
    // The vendor attribute number does not fit in a 32-bit int, so type is compared after
    // conversion to unsigned.
    if (static_cast<unsigned int>(type) == kVendorPublicKeyInfo) {
        out = keyInfo;
        return true;
    }
    // Unknown types return false; out is assigned only on success and otherwise stays unchanged.
    return false;
}
