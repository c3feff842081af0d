// SPDX-License-Identifier: Apache-2.0
// Token layer: symmetric cipher sessions computed on the host. DES, two- and
// three-key triple DES and AES run on the utility layer's block-cipher
// objects (mbed TLS underneath), SM4 on our own SM4. The framing and the
// padding are SymmObject's; these classes only key and run the cipher.
#pragma once

#include "token/objects/SymmObject.h"
#include "utility/crypto/objects/CObjSymKey.h"
#include "utility/crypto/sm/sm4.h"

#include <memory>

/// update/final of the host ciphers: whole blocks in ECB or CBC, the chain
/// carried from one call to the next.
class SymmObjectSoft : public SymmObject {
public:
    using SymmObject::SymmObject;

    UKeyError init(bool encrypt, int mode, int padding, int reserved, const ByteArray& key,
                   const ByteArray& iv) override;
    UKeyError update(const ByteArray& in, ByteArray& out) override;
    UKeyError final(ByteArray& out) override;

protected:
    /// Key schedule for the stored direction, key, mode and IV; false when
    /// the key is not usable.
    virtual bool cipherInit() = 0;
    /// Runs whole blocks through the cipher (out replaced); false on failure.
    virtual bool cipherRun(const ByteArray& in, ByteArray& out) = 0;
    /// Wipes the key schedule once the session is over.
    virtual void cipherRelease() = 0;
    /// ECB or CBC as the cipher should be keyed: modes other than 1 and 2
    /// are refused later, at update or final.
    int cipherMode() const { return _mode == MODE_CBC ? MODE_CBC : MODE_ECB; }
};

/// The DES family and AES over a utility-layer block-cipher object.
class SymmObjectBlock : public SymmObjectSoft {
public:
    using SymmObjectSoft::SymmObjectSoft;

protected:
    bool cipherInit() override;
    bool cipherRun(const ByteArray& in, ByteArray& out) override;
    void cipherRelease() override { cipher_.reset(); }
    /// A fresh, unkeyed cipher object for the stored key length.
    virtual tok::soft::CObjSymKeyBase* makeCipher() const = 0;

private:
    std::unique_ptr<tok::soft::CObjSymKeyBase> cipher_;
};

class SymmObjectDes final : public SymmObjectBlock {
public:
    using SymmObjectBlock::SymmObjectBlock;

protected:
    tok::soft::CObjSymKeyBase* makeCipher() const override { return new tok::soft::CObjDes; }
};

class SymmObjectDes2 final : public SymmObjectBlock {
public:
    using SymmObjectBlock::SymmObjectBlock;

protected:
    tok::soft::CObjSymKeyBase* makeCipher() const override { return new tok::soft::CObjDes2; }
};

class SymmObjectDes3 final : public SymmObjectBlock {
public:
    using SymmObjectBlock::SymmObjectBlock;

protected:
    tok::soft::CObjSymKeyBase* makeCipher() const override { return new tok::soft::CObjDes3; }
};

/// AES-128, -192 or -256, chosen by the key length.
class SymmObjectAes final : public SymmObjectBlock {
public:
    using SymmObjectBlock::SymmObjectBlock;

protected:
    tok::soft::CObjSymKeyBase* makeCipher() const override;
};

class SymmObjectSM4 final : public SymmObjectSoft {
public:
    using SymmObjectSoft::SymmObjectSoft;
    ~SymmObjectSM4() override;

protected:
    bool cipherInit() override;
    bool cipherRun(const ByteArray& in, ByteArray& out) override;
    void cipherRelease() override;

private:
    SM4_CTX ctx_{};
};
