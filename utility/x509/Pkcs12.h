// SPDX-License-Identifier: Apache-2.0
// Utility layer: PKCS#12 PFX reader: version, authenticated safe, and the
// optional MacData (a PFX protected by other means carries none).
#pragma once

#include "utility/x509/Pkcs7.h"

namespace PKCS12 {

/// 1.2.840.113549.1.12.10.1, followed by one arc naming the bag kind.
extern const unsigned char OID_P12_KEYBAG_PREFIX[10];

enum BagKind : unsigned char {
    OID_P12_keyBag = 1,
    OID_P12_pkcs8ShroudedKeyBag = 2,
    OID_P12_certBag = 3,
    OID_P12_crlBag = 4,
    OID_P12_secretBag = 5,
    OID_P12_safeContentsBag = 6,
};

class AuthSafe : public PKCS7::Data {
public:
    /// A data ContentInfo whose OCTET STRING holds a SEQUENCE of ContentInfos.
    bool parse(const CAsn1ItemBase& item) override;
};

class MacData {
public:
    /// MacData from the first item of der: mac, salt, optional iterations.
    bool parse(const ByteArray& der);
    PKCS7::DigestInfo getMac() const { return mac_; }
    Asn1OctetString getMacSalt() const { return macSalt_; }
    /// The iteration count INTEGER; empty when the field is absent.
    Asn1Integer getIterations() const { return iterations_; }

private:
    PKCS7::DigestInfo mac_;
    Asn1OctetString macSalt_;
    Asn1Integer iterations_;
};

/// SafeContents inside one ContentInfo of the authenticated safe. Plain
/// (data) contents have each bag checked; encrypted contents are accepted
/// unread; other types are refused.
struct SafeContents {
    static bool parse(const CAsn1ItemBase& item);
};

/// One SafeBag: SEQUENCE { bag OID, [0] value, attributes OPTIONAL }.
struct SafeBag {
    static bool parse(const CAsn1ItemBase& item);
};

class Pfx {
public:
    bool parse(const ByteArray& der);
    int getVersion() const { return version_; }
    AuthSafe getAuthSafe() const { return authSafe_; }
    MacData getMacData() const { return macData_; }
    bool hasMacData() const { return hasMacData_; }

private:
    int version_ = 0;
    AuthSafe authSafe_;
    MacData macData_;
    bool hasMacData_ = false;
};

}  // namespace PKCS12
