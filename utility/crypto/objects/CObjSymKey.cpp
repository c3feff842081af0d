// SPDX-License-Identifier: Apache-2.0
// Utility layer: the block-cipher objects on mbed TLS's AES, DES and triple
// DES. The library's free functions wipe the key schedules; the IV is wiped
// here.
#include "utility/crypto/objects/CObjSymKey.h"

#include <mbedtls/aes.h>
#include <mbedtls/des.h>

#include <new>

#include "utility/secure/secure_wipe.h"

namespace tok::soft {

namespace {

// ctx_ is a raw 416-byte buffer that is reinterpreted as whichever library context the cipher
// needs. This check fails the build if any of the three contexts would not fit in it.
static_assert(sizeof(mbedtls_aes_context) <= 416 && sizeof(mbedtls_des3_context) <= 416 &&
                  sizeof(mbedtls_des_context) <= 416,
              "cipher context storage too small");

// These match the header's contract. Direction 2 decrypts and any other value encrypts; mode 1 is
// ECB and any other value is CBC.
constexpr int kDecrypt = 2;
constexpr int kEcb = 1;

}  // namespace

CObjBlockCipher::CObjBlockCipher(Cipher cipher, unsigned int keyLen)
    : cipher_(cipher), keyLen_(keyLen)
{
    // Des2 and Des3 both reach the default branch, so both use the triple-DES context. The same
    // switch shape recurs in release, setKey and run, so each call sees the context type created
    // here.
    switch (cipher_) {
    case Cipher::Aes: mbedtls_aes_init(reinterpret_cast<mbedtls_aes_context*>(ctx_)); break;
    case Cipher::Des: mbedtls_des_init(reinterpret_cast<mbedtls_des_context*>(ctx_)); break;
    default: mbedtls_des3_init(reinterpret_cast<mbedtls_des3_context*>(ctx_)); break;
    }
}

CObjBlockCipher::~CObjBlockCipher() { release(); }

// release is called by the destructor, by init before keying and by init after a failed key
// set-up. It wipes the IV and clears keyed_, so crypt refuses to run until init succeeds again.
void CObjBlockCipher::release()
{
    switch (cipher_) {
    case Cipher::Aes: mbedtls_aes_free(reinterpret_cast<mbedtls_aes_context*>(ctx_)); break;
    case Cipher::Des: mbedtls_des_free(reinterpret_cast<mbedtls_des_context*>(ctx_)); break;
    default: mbedtls_des3_free(reinterpret_cast<mbedtls_des3_context*>(ctx_)); break;
    }
    tok::secure_wipe(iv_, sizeof iv_);
    keyed_ = false;
}

// A 16-byte iv_ therefore holds the IV of any cipher here, because AES blocks are 16 bytes and DES
// blocks are 8.
unsigned int CObjBlockCipher::getBlockLen() { return cipher_ == Cipher::Aes ? 16 : 8; }

int CObjBlockCipher::setKey(const unsigned char* key)
{
    const bool dec = direction_ == kDecrypt;
    auto* aes = reinterpret_cast<mbedtls_aes_context*>(ctx_);
    auto* des = reinterpret_cast<mbedtls_des_context*>(ctx_);
    auto* des3 = reinterpret_cast<mbedtls_des3_context*>(ctx_);
    // AES takes its key size in bits, for example 24 bytes gives 192. The DES calls take fixed key
    // sizes and read keyLen_ bytes only through init's length check. direction_ must already be
    // set, so init assigns it before calling this.
    switch (cipher_) {
    case Cipher::Aes:
        return dec ? mbedtls_aes_setkey_dec(aes, key, keyLen_ * 8)
                   : mbedtls_aes_setkey_enc(aes, key, keyLen_ * 8);
    case Cipher::Des:
        return dec ? mbedtls_des_setkey_dec(des, key) : mbedtls_des_setkey_enc(des, key);
    case Cipher::Des2:
        return dec ? mbedtls_des3_set2key_dec(des3, key) : mbedtls_des3_set2key_enc(des3, key);
    default:
        return dec ? mbedtls_des3_set3key_dec(des3, key) : mbedtls_des3_set3key_enc(des3, key);
    }
}

int CObjBlockCipher::init(int direction, int mode, const ByteArray& key, const ByteArray& iv)
{
    release();
    // The key must match the class exactly; CObjAes256, for example, rejects anything but 32
    // bytes. The IV length is checked only for CBC.
    if (key.length() != keyLen_ || (mode != kEcb && iv.length() != getBlockLen())) return -1;
    mode_ = mode;
    direction_ = direction;
    if (mode_ != kEcb)
        for (unsigned int i = 0; i < getBlockLen(); ++i) iv_[i] = iv.data()[i];
    // On a library error the context is released again, so no partial key schedule remains and
    // keyed_ stays false.
    if (setKey(key.data()) != 0) {
        release();
        return -1;
    }
    keyed_ = true;
    return 0;
}

int CObjBlockCipher::run(const unsigned char* in, unsigned int len, unsigned char* out)
{
    const bool dec = direction_ == kDecrypt;
    const unsigned int block = getBlockLen();
    auto* aes = reinterpret_cast<mbedtls_aes_context*>(ctx_);
    auto* des = reinterpret_cast<mbedtls_des_context*>(ctx_);
    auto* des3 = reinterpret_cast<mbedtls_des3_context*>(ctx_);
    const int aesMode = dec ? MBEDTLS_AES_DECRYPT : MBEDTLS_AES_ENCRYPT;
    const int desMode = dec ? MBEDTLS_DES_DECRYPT : MBEDTLS_DES_ENCRYPT;
    int rc = 0;
    // ECB makes one library call per block; 48 bytes of AES gives calls at offsets 0, 16 and 32,
    // stopping at the first error. The DES ECB calls take no mode because setKey already chose the
    // encrypting or decrypting schedule.
    if (mode_ == kEcb) {
        for (unsigned int i = 0; i < len && rc == 0; i += block) {
            switch (cipher_) {
            case Cipher::Aes: rc = mbedtls_aes_crypt_ecb(aes, aesMode, in + i, out + i); break;
            case Cipher::Des: rc = mbedtls_des_crypt_ecb(des, in + i, out + i); break;
            default: rc = mbedtls_des3_crypt_ecb(des3, in + i, out + i); break;
            }
        }
        return rc;
    }
    // CBC: the library leaves the last ciphertext block in iv_, so the next
    // call continues the same chain.
    switch (cipher_) {
    case Cipher::Aes: return mbedtls_aes_crypt_cbc(aes, aesMode, len, iv_, in, out);
    case Cipher::Des: return mbedtls_des_crypt_cbc(des, desMode, len, iv_, in, out);
    default: return mbedtls_des3_crypt_cbc(des3, desMode, len, iv_, in, out);
    }
}

int CObjBlockCipher::crypt(const ByteArray& data, ByteArrayBuffer& out)
{
    const unsigned int len = data.length();
    // A partial block or an unkeyed object gives -1 before room is checked; only then does a lack
    // of room give -2. Zero bytes return 0 with out unchanged.
    if (!keyed_ || len % getBlockLen() != 0) return -1;
    if (len > out.capacity() - out.length()) return -2;
    if (len == 0) return 0;
    // The result goes to a temporary buffer, so out is appended to only on success. The buffer is
    // wiped before deletion because it may hold plaintext.
    unsigned char* result = new (std::nothrow) unsigned char[len];
    if (result == nullptr) return -1;
    const int rc = run(data.data(), len, result);
    if (rc == 0) out.append(result, len);
    tok::secure_wipe(result, len);
    delete[] result;
    return rc == 0 ? 0 : -1;
}

}  // namespace tok::soft
