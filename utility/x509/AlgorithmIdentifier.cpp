// SPDX-License-Identifier: Apache-2.0
// AlgorithmIdentifier and SubjectPublicKeyInfo.
#include "utility/x509/AlgorithmIdentifier.h"

#include <cstdio>

#include "utility/asn1/Asn1ItemContainer.h"

namespace {

// 6 is the OBJECT IDENTIFIER tag and 16 the SEQUENCE tag, compared with getTag().
constexpr unsigned int kTagOid = 6;
constexpr unsigned int kTagSequence = 16;
// An arc may take at most three octets, so the largest arc readArc accepts is 2^21 - 1 = 2097151.
constexpr unsigned int kMaxArcBytes = 3;
// DER of an ASN.1 NULL, the parameters a newly constructed identifier writes.
const unsigned char kNull[] = {0x05, 0x00};

struct AlgoEntry {
    SignatureAlgo algo;
    unsigned char length;
    unsigned char bytes[9];
};

constexpr AlgoEntry kAlgorithms[] = {
    {rsaEncryption, 9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}},
    {sha1WithRSAEncryption, 9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}},
    {md2WithRSAEncryption, 9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x02}},
    {md4WithRSAEncryption, 9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x03}},
    {md5WithRSAEncryption, 9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04}},
    {SM2, 8, {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D}},
};

void appendNumber(ByteArray& text, unsigned long value)
{
    // Twenty-four characters hold the decimal text of any 64-bit unsigned long and its terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lu", value);
    text.append(digits);
}

// Reads one base-128 arc of at most kMaxArcBytes octets at oid[i].
bool readArc(const ByteArray& oid, unsigned int& i, unsigned long& arc)
{
    arc = 0;
    for (unsigned int k = 0; k < kMaxArcBytes; ++k) {
        if (i >= oid.length()) return false;
        const unsigned char b = oid.at(i++);
        // Seven bits per octet, most significant first; a clear top bit ends the arc, e.g. 83 05
        // gives (3 << 7) | 5 = 389.
        arc = (arc << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    return false;  // four or more octets, or cut short
}

}  // namespace

// ---- AlgorithmIdentifier ------------------------------------------------------

AlgorithmIdentifier::AlgorithmIdentifier() : algorithm_(), parameters_(kNull, sizeof kNull) {}

bool AlgorithmIdentifier::parse(const CAsn1ItemBase& item)
{
    // The first item's content octets are kept as the OID without checking its tag; a second item
    // is kept whole (tag, length and content).
    if (item.getTag() != kTagSequence) return false;
    CAsn1ItemContainer parts;
    if (!parts.parse(item.getValue())) return false;
    if (parts.itemCount() != 1 && parts.itemCount() != 2) return false;
    algorithm_ = parts.item(0).getValue();
    // With one item the parameters become empty, replacing the NULL default, so make() writes the
    // identifier back without them.
    parameters_ = parts.itemCount() == 2 ? parts.item(1).getEncodingData() : ByteArray();
    return true;
}

ByteArray AlgorithmIdentifier::make() const
{
    if (algorithm_.isEmpty()) return ByteArray();
    CAsn1ItemBase oid(kTagOid), seq(kTagSequence);
    oid.setValue(algorithm_);
    // parameters_ is appended as ready DER, so an empty one yields SEQUENCE { OID } only.
    seq.setValue(oid.getEncodingData() + parameters_);
    return seq.getEncodingData();
}

ByteArray AlgorithmIdentifier::oidToString(const ByteArray& oid)
{
    if (oid.length() < 3) return ByteArray();
    ByteArray text;
    unsigned int i = 0;
    unsigned long arc = 0;
    // The first sub-identifier carries two arcs: 40 x first + second, where
    // the first arc is 0, 1 or 2 (and only 2 allows a second arc of 40 up).
    if (!readArc(oid, i, arc)) return ByteArray();
    // Example: 2B gives 43, below 80, so the text starts 1.3; 51 gives 81, so the first arc is 2
    // and the second 81 - 80 = 41.
    const unsigned long first = arc < 80 ? arc / 40 : 2;
    appendNumber(text, first);
    text.append(".");
    appendNumber(text, arc - 40 * first);
    // Each further arc is read in turn; an arc cut short or longer than three octets empties the
    // whole result rather than giving partial text.
    while (i < oid.length()) {
        if (!readArc(oid, i, arc)) return ByteArray();
        text.append(".");
        appendNumber(text, arc);
    }
    return text;
}

ByteArray AlgorithmIdentifier::getAlgorithmOIDString() const { return oidToString(algorithm_); }

ByteArray AlgorithmIdentifier::getSignatureOID(SignatureAlgo algo)
{
    // Linear scan of the table; the first row with the requested value wins.
    for (const AlgoEntry& e : kAlgorithms)
        if (e.algo == algo) return ByteArray(e.bytes, e.length);
    return ByteArray();
}

bool AlgorithmIdentifier::setAlgorithm(SignatureAlgo algo)
{
    ByteArray oid = getSignatureOID(algo);
    if (oid.isEmpty()) return false;
    algorithm_ = oid;
    return true;
}

// ---- SubjectPublicKeyInfo -----------------------------------------------------

bool SubjectPublicKeyInfo::parse(const CAsn1ItemBase& item)
{
    if (item.getTag() != kTagSequence) return false;
    CAsn1ItemContainer parts;
    // Exactly two items, the AlgorithmIdentifier and the BIT STRING; the key is parsed only after
    // the algorithm succeeds.
    if (!parts.parse(item.getValue()) || parts.itemCount() != 2) return false;
    return algorithm_.parse(parts.item(0)) && subjectPublicKey_.parse(parts.item(1));
}

ByteArray SubjectPublicKeyInfo::make() const
{
    const ByteArray algorithm = algorithm_.make();
    const ByteArray key = subjectPublicKey_.make();
    // An unset algorithm or key makes the whole structure empty instead of a partial SEQUENCE.
    if (algorithm.isEmpty() || key.isEmpty()) return ByteArray();
    CAsn1ItemBase seq(kTagSequence);
    seq.setValue(algorithm + key);
    return seq.getEncodingData();
}

void SubjectPublicKeyInfo::setPublicKey(const ByteArray& modulus)
{
    static const unsigned char kExponent[] = {0x01, 0x00, 0x01};
    ByteArray n;
    // A zero octet goes in front unless the modulus already starts with one, so a first octet of
    // 0x80 or above still reads as a positive INTEGER; an empty modulus becomes the single octet
    // 00.
    if (modulus.isEmpty() || modulus.at(0) != 0x00) n.append(static_cast<unsigned char>(0));
    n.append(modulus);
    // Tag 2 is INTEGER; the exponent octets 01 00 01 are 65537.
    CAsn1ItemBase modulusItem(2), exponentItem(2), seq(kTagSequence);
    modulusItem.setValue(n);
    exponentItem.setValue(ByteArray(kExponent, sizeof kExponent));
    seq.setValue(modulusItem.getEncodingData() + exponentItem.getEncodingData());
    subjectPublicKey_.setValue(seq.getEncodingData());
}
