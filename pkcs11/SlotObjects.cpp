// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the object list rebuilt from the token's RSA key pairs
// (per key pair: public key, private key, and a certificate when there is
// one), and the object search.
#include "pkcs11/SlotAccess.h"
#include "pkcs11/SlotObject.h"

#include "utility/x509/DateTime.h"
#include "utility/x509/X509Certificate.h"

namespace p11 {
namespace {

// Attribute types of a key pair's attribute file and certificate.
constexpr int ATTR_LABEL = 0x3;
constexpr int ATTR_VALUE = 0x11;
constexpr int ATTR_ID = 0x102;
constexpr int ATTR_MODULUS = 0x120;
constexpr int ATTR_MODULUS_BITS = 0x121;
// Bounds both the handle array handed to the enumeration and the loop over the count it returns.
constexpr unsigned int kMaxKeyPairs = 16;

/// The key size of a key pair (1024 or 2048), or 0 when it is no RSA key
/// this library serves.
unsigned int modulusBits(SlotObject* slot, const Handle& key, UKeyPin& pin)
{
    std::map<int, ByteArrayBuffer> attrs;
    // The buffer capacity of 5 bytes bounds the value read, but only a 2-byte value is accepted
    // below.
    attrs.emplace(ATTR_MODULUS_BITS, ByteArrayBuffer(5));
    if (Wrap_T_ReadObjAttribute(slot, key, attrs, pin) != 0) return 0;
    const ByteArrayBuffer& raw = attrs[ATTR_MODULUS_BITS];
    if (raw.length() != 2) return 0;
    // The value is read most significant byte first: bytes 0x08 0x00 give 2048, and 0x04 0x00 give
    // 1024. Any other length or size yields 0, and the caller skips that key pair.
    const unsigned int bits = raw[0] * 256u + raw[1];
    return bits == 1024 || bits == 2048 ? bits : 0;
}

/// The key pair's attributes, the modulus most significant byte first.
bool readKeyAttributes(SlotObject* slot, const Handle& key, unsigned int bits, UKeyPin& pin,
                       ObjectAttribute& out)
{
    std::map<int, ByteArrayBuffer> attrs;
    // The capacities bound each value read: up to 32 bytes of ID, 128 of label and 512 of modulus.
    attrs.emplace(ATTR_ID, ByteArrayBuffer(32));
    attrs.emplace(ATTR_LABEL, ByteArrayBuffer(128));
    attrs.emplace(ATTR_MODULUS, ByteArrayBuffer(512));
    if (Wrap_T_ReadObjAttribute(slot, key, attrs, pin) != 0) return false;
    ByteArray modulus = attrs[ATTR_MODULUS].toByteArray();
    // The modulus must fill the key size exactly: 2048 bits need 256 bytes, otherwise the key pair
    // is skipped.
    if (modulus.length() != bits / 8) return false;
    // The token gives the modulus least significant byte first; reversing it stores the most
    // significant byte first.
    modulus.reverse();
    out.setAttribute(CKA_ID, attrs[ATTR_ID].toByteArray());
    out.setAttribute(CKA_LABEL, attrs[ATTR_LABEL].toByteArray());
    out.setAttribute(CKA_MODULUS, modulus);
    out.setUlong(CKA_MODULUS_BITS, bits);
    // The certificate is read on its own: a key pair without one has none
    // to give, which is no failure.
    std::map<int, ByteArrayBuffer> cert;
    cert.emplace(ATTR_VALUE, ByteArrayBuffer(ByteArrayBuffer::DEFAULT_CAPACITY));
    const UKeyError rc = Wrap_T_ReadObjAttribute(slot, key, cert, pin);
    // TOKEN_NO_CERT stores an empty CKA_VALUE, which RecoverObjectFromToken reads as having no
    // certificate.
    if (rc != 0 && rc != TOKEN_NO_CERT) return false;
    out.setAttribute(CKA_VALUE, rc == 0 ? cert[ATTR_VALUE].toByteArray() : ByteArray());
    return true;
}

/// Attributes derived from the certificate (CKA_VALUE) when it parses.
void addCertificateAttributes(ObjectAttribute& attrs)
{
    // The certificate type is set even when parsing fails. It then lands on the public and private
    // objects too, because only issuer and serial are withheld from them.
    attrs.setUlong(CKA_CERTIFICATE_TYPE, CKC_X_509);
    CX509Certificate cert;
    if (!cert.loadFromData(attrs.getAttribute(CKA_VALUE))) return;
    attrs.setAttribute(CKA_SERIAL_NUMBER, cert.getSerialNumber().getEncodingData());
    attrs.setAttribute(CKA_ISSUER, cert.issuer().make());
    attrs.setAttribute(CKA_SUBJECT, cert.subject().make());
    attrs.setAttribute(CKA_START_DATE, cert.validate().getStartTime().toCK_DATE().data());
    attrs.setAttribute(CKA_END_DATE, cert.validate().getEndTime().toCK_DATE().data());
}

std::unique_ptr<SecretObject> makeObject(CK_OBJECT_CLASS cls, const Handle& key)
{
    // The defaults are shared by all classes. Only a private key is marked private, and a
    // certificate gets no usage flags.
    auto object = std::make_unique<SecretObject>(cls, key);
    ObjectAttribute& a = object->m_attrs;
    a.setUlong(CKA_CLASS, cls);
    a.setBool(CKA_TOKEN, true);
    a.setBool(CKA_PRIVATE, cls == CKO_PRIVATE_KEY);
    a.setBool(CKA_MODIFIABLE, false);
    if (cls == CKO_PRIVATE_KEY) {
        a.setBool(CKA_DECRYPT, true);
        a.setBool(CKA_SIGN, true);
    } else if (cls == CKO_PUBLIC_KEY) {
        static const unsigned char kExponent[] = {0x00, 0x01, 0x00, 0x01};
        a.setBool(CKA_ENCRYPT, true);
        a.setBool(CKA_VERIFY, true);
        // Every public key gets this same fixed exponent; it is not read from the token.
        a.setAttribute(CKA_PUBLIC_EXPONENT, kExponent, sizeof kExponent);
    }
    // The stored value is never what callers see, because attributeValue answers this type from
    // the PIN cache.
    a.setBool(CKA_ALWAYS_AUTHENTICATE, false);
    return object;
}

}  // namespace

bool SlotObject::RecoverObjectFromToken(UKeyPin& pin)
{
    Handle keys[kMaxKeyPairs];
    unsigned int count = kMaxKeyPairs;
    // The enumeration fails before the list is cleared, so the previous objects stay.
    if (T_EnumObject(this, TOKEN_OBJECT_KEYPAIR, keys, count) != 0) return false;
    m_objects.clear();
    // The list is emptied and marked built before any key pair is read. A removal partway through
    // therefore leaves a partial list.
    m_objectsBuilt = true;
    for (unsigned int i = 0; i < count && i < kMaxKeyPairs; ++i) {
        const unsigned int bits = modulusBits(this, keys[i], pin);
        // A read that found the token gone has already torn the slot down, so the rebuild stops at
        // once.
        if (m_removed) return false;
        ObjectAttribute keyAttrs;
        // A key pair of unsupported size or with unreadable attributes is skipped, and the rest
        // are still read.
        if (bits == 0 || !readKeyAttributes(this, keys[i], bits, pin, keyAttrs)) {
            if (m_removed) return false;
            continue;
        }
        auto pub = makeObject(CKO_PUBLIC_KEY, keys[i]);
        auto priv = makeObject(CKO_PRIVATE_KEY, keys[i]);
        auto cert = makeObject(CKO_CERTIFICATE, keys[i]);
        const bool hasCert = !keyAttrs.getAttribute(CKA_VALUE).isEmpty();
        if (hasCert) addCertificateAttributes(keyAttrs);
        for (const auto& [type, value] : keyAttrs.all()) {
            cert->m_attrs.setAttribute(type, value);
            // Issuer and serial number go only to the certificate. ID, label, modulus, value,
            // subject and dates go to all three objects.
            if (type == CKA_ISSUER || type == CKA_SERIAL_NUMBER) continue;
            pub->m_attrs.setAttribute(type, value);
            priv->m_attrs.setAttribute(type, value);
        }
        pub->m_attrs.setUlong(CKA_KEY_TYPE, CKK_RSA);
        priv->m_attrs.setUlong(CKA_KEY_TYPE, CKK_RSA);
        // The objects are stored in the order public, private, then certificate. A position is a
        // handle offset, so the first pair with a certificate fills positions 0, 1 and 2.
        m_objects.push_back(std::move(pub));
        m_objects.push_back(std::move(priv));
        if (hasCert) m_objects.push_back(std::move(cert));
    }
    return true;
}

bool SlotObject::findObject(int index, bool loggedIn, const AttributeTemplate& tmpl)
{
    SearchResult& result = m_sessions[index].m_search;
    result.clear();
    for (std::size_t pos = 0; pos < m_objects.size(); ++pos) {
        const SecretObject& object = *m_objects[pos];
        // Private and secret keys are invisible to a session that is not logged in.
        if ((object.m_class == CKO_PRIVATE_KEY || object.m_class == CKO_SECRET_KEY) && !loggedIn)
            continue;
        bool match = true;
        for (const auto& [type, value] : tmpl) {
            const ByteArray mine = attributeValue(object, type);
            // An attribute the object has no value for never matches. An empty template matches
            // every visible object.
            if (mine.isEmpty() || mine != value) {
                match = false;
                break;
            }
        }
        // The handle is the base plus the list position; getSecretObject reverses this.
        if (match) result.addResult(kObjectHandleBase + static_cast<std::uint32_t>(pos));
    }
    return !result.isEmpty();
}

ByteArray SlotObject::attributeValue(const SecretObject& object, CK_ATTRIBUTE_TYPE type) const
{
    if (type == CKA_ALWAYS_AUTHENTICATE) {
        // The answer is true when no PIN is cached.
        const CK_BBOOL b = m_pinCached ? CK_FALSE : CK_TRUE;
        return ByteArray(&b, 1);
    }
    ByteArray value = object.m_attrs.getAttribute(type);
    if (type == CKA_LABEL && !value.isEmpty()) {
        // The label is cut at its first zero byte, so "abc" followed by zero bytes reads "abc". A
        // label starting with a zero byte becomes kDefaultLabel, while a missing one stays empty.
        const int zero = value.indexOf(static_cast<unsigned char>(0), 0);
        if (zero >= 0) value = value.left(static_cast<unsigned int>(zero));
        if (value.isEmpty()) value = ByteArray(kDefaultLabel);
    }
    return value;
}

SecretObject* SlotObject::getSecretObject(CK_OBJECT_HANDLE handle) const
{
    const auto low = static_cast<std::uint32_t>(handle & 0xFFFFFFFFu);
    // The subtraction wraps and the signed cast turns handles just below the base negative, so
    // they are rejected like positions past the end. The base plus 2 gives position 2.
    const auto pos = static_cast<std::int32_t>(low - kObjectHandleBase);
    if (pos < 0 || static_cast<std::size_t>(pos) >= m_objects.size()) return nullptr;
    return m_objects[static_cast<std::size_t>(pos)].get();
}

}  // namespace p11
