// SPDX-License-Identifier: Apache-2.0
// Utility layer: software digest objects behind one virtual interface, for
// the SKF device object's signature checks and digest sessions. MD5 and
// SHA-1/2 run on mbed TLS (its headers stay in the .cpp), SM3 on ours, with
// the SM2 identity digest Z folded in front on request. The PKCS#11
// library's own variant of this family lives in its own namespace.
#pragma once

#include <cstdint>

#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"
#include "utility/crypto/sm/sm3.h"

namespace tok::soft {

/// Layout of an SKF ECC public-key blob: bit length, then X and Y, each
/// right-aligned in 64 bytes.
struct EccPublicKeyBlob {
    std::uint32_t bitLen;
    unsigned char x[64];
    unsigned char y[64];
};

/// A digest in progress. The digest is started when the object is made;
/// init() starts it again. After hashFinal()/hash() call init() before reuse.
class CObjHashBase {
public:
    virtual ~CObjHashBase() = default;
    /// Starts a fresh digest. Only CObjSm3 reads the arguments. 0, or -1.
    virtual int init(void* publicKey, unsigned char* id, unsigned int idLength) = 0;
    /// Absorbs all bytes of data. 0, or -1 when the digest is not usable.
    virtual int hashUpdate(const ByteArray& data) = 0;
    /// Finishes into out (cleared first). 0; -2 when out's capacity is below
    /// the digest length (out left empty, digest not finished); -1 on failure.
    virtual int hashFinal(ByteArrayBuffer& out) = 0;
    /// hashUpdate then hashFinal.
    virtual int hash(const ByteArray& data, ByteArrayBuffer& out);
    virtual unsigned int getDigestLen() = 0;

protected:
    CObjHashBase() = default;
    CObjHashBase(const CObjHashBase&) = delete;
    CObjHashBase& operator=(const CObjHashBase&) = delete;
};

/// Common part of the mbed TLS digests (one generic digest context).
class CObjMdHash : public CObjHashBase {
public:
    ~CObjMdHash() override;
    int init(void* publicKey, unsigned char* id, unsigned int idLength) override;
    int hashUpdate(const ByteArray& data) override;
    int hashFinal(ByteArrayBuffer& out) override;
    unsigned int getDigestLen() override;

protected:
    enum class Algorithm { Md5, Sha1, Sha256, Sha384, Sha512 };
    explicit CObjMdHash(Algorithm algorithm);

private:
    int start();

    Algorithm algorithm_;
    bool ready_ = false;
    alignas(16) unsigned char ctx_[64];  // the library's digest context
};

class CObjMd5 final : public CObjMdHash {
public:
    CObjMd5() : CObjMdHash(Algorithm::Md5) {}
};
class CObjSha1 final : public CObjMdHash {
public:
    CObjSha1() : CObjMdHash(Algorithm::Sha1) {}
};
class CObjSha256 final : public CObjMdHash {
public:
    CObjSha256() : CObjMdHash(Algorithm::Sha256) {}
};
class CObjSha384 final : public CObjMdHash {
public:
    CObjSha384() : CObjMdHash(Algorithm::Sha384) {}
};
class CObjSha512 final : public CObjMdHash {
public:
    CObjSha512() : CObjMdHash(Algorithm::Sha512) {}
};

/// SM3; init() with a public-key blob and a non-empty identity gives
/// e = SM3(Z || message) of SM2 signing.
class CObjSm3 final : public CObjHashBase {
public:
    CObjSm3();
    ~CObjSm3() override;
    int init(void* publicKey, unsigned char* id, unsigned int idLength) override;
    int hashUpdate(const ByteArray& data) override;
    int hashFinal(ByteArrayBuffer& out) override;
    unsigned int getDigestLen() override { return SM3_DIGEST_LENGTH; }

private:
    _SM3_CTX ctx_;
};

/// Z = SM3(ENTL || id || a || b || xG || yG || xA || yA) for the key in blob.
/// 0, or -1 (Z untouched) for a null pointer or an identity above 8191 bytes.
int SoftSM_GetZ(const unsigned char* id, unsigned int idLength, const EccPublicKeyBlob* blob,
                unsigned char Z[32]);

/// Reverses length bytes: in place when dst is null, else into dst.
void R(unsigned char* p, int length, unsigned char* dst);

}  // namespace tok::soft
