// SPDX-License-Identifier: Apache-2.0
// Loading and parsing a certificate. A load starts from a clean object, so
// nothing of a certificate held before can leak into the new one.
#include "utility/x509/X509Certificate.h"

#include <cstdio>
#include <memory>

#include "utility/asn1/Asn1ItemContainer.h"

namespace {

// The outer certificate SEQUENCE must hold exactly these three: the TBS part, the signature
// algorithm and the signature value.
constexpr unsigned int kOuterItems = 3;

// Deleter for unique_ptr, which does not call it for a null handle, so fclose never receives null.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

CX509Certificate::CX509Certificate() : length_(0) {}

void CX509Certificate::reset()
{
    der_.clear();
    length_ = 0;
    tbs_ = TBSCertificate();
    signatureAlgorithm_ = AlgorithmIdentifier();
    signatureValue_ = Asn1BitString();
    error_ = X509ParseError();
}

bool CX509Certificate::loadFromData(const ByteArray& der)
{
    // reset() clears der_ first, so without this copy a caller passing der_ itself would load
    // empty data.
    const ByteArray copy(der);  // der may be one of our own parts
    reset();
    der_ = copy;
    return parse();
}

bool CX509Certificate::loadFromData(const unsigned char* der, unsigned int n)
{
    reset();
    if (der == nullptr || n == 0) {
        error_.setError(INVALID_PARAMETER);
        return false;
    }
    der_ = ByteArray(der, n);
    return parse();
}

bool CX509Certificate::loadFromFile(const char* path)
{
    reset();
    std::unique_ptr<std::FILE, FileCloser> f(path ? std::fopen(path, "rb") : nullptr);
    if (!f) {
        error_.setError(OPEN_CERT_FILE_FAIL);
        return false;
    }
    unsigned char chunk[4096];
    std::size_t got;
    // Reads 4096-byte chunks until fread returns 0; got never exceeds the chunk size, so the cast
    // cannot narrow it.
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        if (!der_.append(chunk, static_cast<unsigned int>(got))) {
            error_.setError(HOST_NO_MEMORY);
            return false;
        }
    }
    return parse();
}

bool CX509Certificate::parse()
{
    CAsn1ItemBase cert;
    if (!CAsn1ItemBase::dump(der_, cert)) {
        error_.setError(INVALID_DER_DATA);
        return false;
    }
    CAsn1ItemContainer parts;
    if (!parts.parse(cert.getValue()) || parts.itemCount() != kOuterItems) {
        error_.setError(INVALID_X509_CERT);
        return false;
    }
    if (!tbs_.parse(parts.item(0))) {
        // The TBS part keeps its own error record, so it is copied into the certificate's.
        error_ = tbs_.error;
        return false;
    }
    if (!signatureAlgorithm_.parse(parts.item(1))) return false;
    if (!signatureValue_.parse(parts.item(2))) {
        error_.setError(INVALID_SIGNATURE_DER);
        return false;
    }
    // length_ is set only here, so after any failed load it stays at the 0 that reset() gave it.
    length_ = cert.getEncodingDataSize();
    return true;
}

unsigned int parseCert(CX509Certificate& cert, const unsigned char* der, int n)
{
    // Rejects zero and negative counts before the cast, where a negative n would become a huge
    // unsigned size.
    if (n <= 0) return 0;
    return cert.loadFromData(der, static_cast<unsigned int>(n)) ? cert.length() : 0;
}
