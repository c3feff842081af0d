// SPDX-License-Identifier: Apache-2.0
// Token layer: symmetric cipher sessions. SymmObject checks key and IV
// lengths, frames the data stream into whole blocks across any number of
// updates (holding back what cannot be processed yet, and for decryption
// one whole block so that final can check the padding) and applies or
// removes PKCS#5 padding. The subclasses run DES, triple DES, AES and SM4
// on the host; the card-based session (SymmObjectV5) reuses the framing.
#pragma once

#include "token/objects/SecureObject.h"
#include "token/types/UKeyError.h"

class SymmObject : public SecureObject {
public:
    static constexpr int MODE_ECB = 1;
    static constexpr int MODE_CBC = 2;
    static constexpr int PADDING_NONE = 0;
    static constexpr int PADDING_PKCS5 = 1;

    /// Software session object for the info's card algorithm id: DES, two-
    /// and three-key triple DES, AES and SM4 (internal type 41); else null.
    static SymmObject* createObject(UKeyDevice* device, int soId, const SecureObjectInfo& info);

    SymmObject(UKeyDevice* device, int soId, const SecureObjectInfo& info);
    ~SymmObject() override;

    /// The base versions answer E_T_NOT_SUPPORT.
    virtual UKeyError init(bool encrypt, int mode, int padding, int reserved, const ByteArray& key,
                           const ByteArray& iv);
    virtual UKeyError update(const ByteArray& in, ByteArray& out);
    virtual UKeyError final(ByteArray& out);

    /// Forgets key, chaining value and held-back input.
    void clear();
    /// Fills block, IV and key lengths for the algorithm; false when the
    /// algorithm has no parameters (SSF33 and anything unknown).
    bool getAlgoParam();

    int blockLength() const { return _blockLen; }
    /// True between a successful init and the end of the session.
    bool keyed() const { return _blockLen > 0 && !_key.isEmpty(); }

protected:
    UKeyError initPrepare(bool encrypt, int mode, int padding, int reserved, const ByteArray& key,
                          const ByteArray& iv);
    /// prepared := the whole blocks that can be processed now; the rest
    /// (for decryption also the last whole block) is held back. A session
    /// that holds no key (never initialised, or finished) gives
    /// E_T_OBJECT_ERROR, as does finalPrepare.
    UKeyError updatePrepare(const ByteArray& in, ByteArray& prepared);
    /// last := what final must process: the padded remainder when
    /// encrypting, the held-back block when decrypting.
    UKeyError finalPrepare(ByteArray& last);
    /// Checks and strips the PKCS#5 padding of a decrypted final block
    /// (padding 1 only); E_T_OBJECT_ERROR when it is bad or nothing is left.
    UKeyError finishDecrypted(ByteArray& result) const;

    ByteArray _key;
    ByteArray _iv;         ///< the IV given at init, then the running chaining value
    ByteArray _remainder;  ///< input held back for the next update or final
    bool _encrypt = true;
    int _mode = 0;
    int _padding = 0;
    int _blockLen = 0;
    int _ivLen = 0;
    int _keyLen = 0;
};
