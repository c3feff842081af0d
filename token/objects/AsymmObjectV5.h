// SPDX-License-Identifier: Apache-2.0
// Token layer: a key-pair slot of the token (RSA-1024, RSA-2048 or SM2, by
// the card algorithm id of its info). Behind the slot the card keeps the
// key pair, an attribute file (layout: AttrManager) and a certificate file;
// this object turns the device's requests into card commands and the
// card's answers into token results. PIN checks, the token lock and the SO
// state table are the device's business. Calls the card command interface.
#pragma once

#include "token/objects/CardLink.h"
#include "token/objects/SecureObject.h"
#include "token/types/UKeyError.h"
#include "utility/bytes/ByteArrayBuffer.h"

#include <map>

class AsymmObjectV5 : public SecureObject, private CardLink {
public:
    /// Attribute types answered from elsewhere than the attribute file.
    static constexpr int ATTR_VALUE = 0x11;         ///< the certificate
    static constexpr int ATTR_MODULUS = 0x120;      ///< the public key from the card
    static constexpr int ATTR_MODULUS_BITS = 0x121; ///< made from the key type

    /// info: card algorithm id (key type), [0] attribute-file id, [1]
    /// certificate-file id.
    AsymmObjectV5(UKeyDevice* device, int soId, const SecureObjectInfo& info,
                  const DeviceHandle* connection);
    ~AsymmObjectV5() override;

    /// Fills the buffer of every requested type; E_T_OBJECT_ERROR for a type
    /// outside the layout (nothing read), E_T_BUFFER_TOO_SMALL, or the
    /// failure of the read. Buffers filled before a failure keep it.
    virtual UKeyError readAttr(std::map<int, ByteArrayBuffer>& attrs);
    /// Writes each value at its offset; E_T_OBJECT_ERROR before anything is
    /// written for a type outside the layout or a value longer than its slot.
    virtual UKeyError writeAttr(const std::map<int, ByteArray>& attrs);
    /// The DER certificate; E_T_NO_CERT when the file holds none.
    virtual UKeyError readCert(ByteArray& out);
    virtual UKeyError writeCert(const ByteArray& der);
    /// type 16, 17 (RSA) or 18..20 (SM2); 1 when the token waits for its button.
    virtual UKeyError genKeyPair(int type);
    virtual UKeyError importKeyPair(int wrapSoId, const ByteArray& keyBlob,
                                    const ByteArray& second);
    /// The public key as the card gives it (unchanged out for an idle slot).
    virtual UKeyError readPublicKey(ByteArray& out);
    virtual UKeyError reset();
    /// RSA data must be exactly one modulus long.
    virtual UKeyError encrypt(const ByteArray& data, ByteArray& out);
    virtual UKeyError decrypt(const ByteArray& data, ByteArray& out);
    virtual UKeyError signature(const ByteArray& data, int hashType, ByteArray& out);
    /// RSA: the card opens the signature; valid when it is a whole PKCS#1
    /// v1.5 signature block of data (or of the DigestInfo of data for a
    /// known hashType). SM2: valid when the card accepts it.
    virtual UKeyError verifySignature(const ByteArray& data, int hashType,
                                      const ByteArray& signature, bool& valid);
    /// Signing confirmed on the token's screen; 1 while it waits.
    virtual UKeyError lcdSignature(int hashType, const ByteArray& data, ByteArray& out,
                                   int selector);
    virtual UKeyError getZ(const ByteArray& userId, ByteArray& out);

    /// Length of a DER certificate from its first 5 bytes; 0 when they do
    /// not start a certificate in long form of 1 to 3 length bytes.
    static unsigned getCertLen(const ByteArray& head);
    /// Whether block (as the card returns it, least significant byte first)
    /// is a PKCS#1 v1.5 signature block whose payload is data, or the
    /// DigestInfo of hashType followed by data.
    static bool isSignatureBlockOf(const ByteArray& block, const ByteArray& data, int hashType);

private:
    int keyType() const { return _info._algId; }
    bool idle() const;
    /// Reads the certificate when it fits limit bytes (E_T_BUFFER_TOO_SMALL
    /// otherwise, before reading it).
    UKeyError readCertUpTo(unsigned limit, ByteArray& out);
    UKeyError readAttrFile(std::map<int, ByteArrayBuffer>& attrs);
};
