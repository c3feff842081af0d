// SPDX-License-Identifier: Apache-2.0
// Utility layer: software block-cipher objects (AES-128/192/256, DES, two-
// and three-key triple DES) behind one virtual interface, for the PKCS#11
// library's software cipher sessions. mbed TLS underneath; its headers stay
// in the .cpp. In CBC the chaining value carries across crypt() calls, so a
// message may be fed in pieces.
#pragma once

#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

namespace tok::soft {

class CObjSymKeyBase {
public:
    virtual ~CObjSymKeyBase() = default;
    /// direction 2 decrypts, any other value encrypts; mode 1 is ECB, any
    /// other value CBC. The key must have the class's length; CBC needs an
    /// IV of one block (ECB ignores it). 0, or -1 (object left unkeyed).
    virtual int init(int direction, int mode, const ByteArray& key, const ByteArray& iv) = 0;
    /// Appends the result for whole blocks of data to out. 0; -1 when not
    /// initialised or data is not whole blocks; -2 when out lacks room (out
    /// untouched).
    virtual int crypt(const ByteArray& data, ByteArrayBuffer& out) = 0;
    virtual unsigned int getBlockLen() = 0;

protected:
    CObjSymKeyBase() = default;
    CObjSymKeyBase(const CObjSymKeyBase&) = delete;
    CObjSymKeyBase& operator=(const CObjSymKeyBase&) = delete;
};

/// Common part of the concrete ciphers.
class CObjBlockCipher : public CObjSymKeyBase {
public:
    ~CObjBlockCipher() override;
    int init(int direction, int mode, const ByteArray& key, const ByteArray& iv) override;
    int crypt(const ByteArray& data, ByteArrayBuffer& out) override;
    unsigned int getBlockLen() override;

protected:
    enum class Cipher { Aes, Des, Des2, Des3 };
    CObjBlockCipher(Cipher cipher, unsigned int keyLen);

private:
    void release();
    int setKey(const unsigned char* key);
    int run(const unsigned char* in, unsigned int len, unsigned char* out);

    Cipher cipher_;
    unsigned int keyLen_;
    int mode_ = 1;
    int direction_ = 0;
    bool keyed_ = false;
    unsigned char iv_[16] = {};
    alignas(16) unsigned char ctx_[416];  // the library's cipher context
};

class CObjAes128 final : public CObjBlockCipher {
public:
    CObjAes128() : CObjBlockCipher(Cipher::Aes, 16) {}
};
class CObjAes192 final : public CObjBlockCipher {
public:
    CObjAes192() : CObjBlockCipher(Cipher::Aes, 24) {}
};
class CObjAes256 final : public CObjBlockCipher {
public:
    CObjAes256() : CObjBlockCipher(Cipher::Aes, 32) {}
};
class CObjDes final : public CObjBlockCipher {
public:
    CObjDes() : CObjBlockCipher(Cipher::Des, 8) {}
};
class CObjDes2 final : public CObjBlockCipher {
public:
    CObjDes2() : CObjBlockCipher(Cipher::Des2, 16) {}
};
class CObjDes3 final : public CObjBlockCipher {
public:
    CObjDes3() : CObjBlockCipher(Cipher::Des3, 24) {}
};

}  // namespace tok::soft
