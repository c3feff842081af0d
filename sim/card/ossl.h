// SPDX-License-Identifier: Apache-2.0
// Emulated token: the card's cryptography, through OpenSSL's libcrypto only,
// so that it stays independent of the project's own routines. Big numbers
// here are big-endian; the card converts to its little-endian wire order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tokemu {

using Bytes = std::vector<std::uint8_t>;

/// An RSA key pair (or public key) held by the emulated card.
class RsaKey {
public:
    RsaKey();
    ~RsaKey();
    RsaKey(RsaKey&&) noexcept;
    RsaKey& operator=(RsaKey&&) noexcept;
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;

    static RsaKey generate(unsigned bits);      // exponent 65537
    static RsaKey fromPemFile(const std::string& path);
    static RsaKey fromDer(const Bytes& der);    // PKCS#8 private key
    Bytes toDer() const;

    bool valid() const { return key_ != nullptr; }
    unsigned sizeBytes() const;
    Bytes modulus() const;                       // big-endian, sizeBytes() long
    /// c^d mod n on a big-endian number; false when c >= n.
    bool rawPrivate(const Bytes& c, Bytes& out) const;
    /// m^e mod n on a big-endian number; false when m >= n.
    bool rawPublic(const Bytes& m, Bytes& out) const;
    /// PKCS#1 v1.5 signature with SHA-256 over msg.
    Bytes signSha256(const Bytes& msg) const;
    void* evp() const { return key_; }  // EVP_PKEY

private:
    void* key_;  // EVP_PKEY
};

/// An SM2 key pair (or public key) on the GM/T 0003 curve. Fields are the
/// fixed 32-byte big-endian forms the card speaks.
class Sm2Key {
public:
    Sm2Key();
    ~Sm2Key();
    Sm2Key(Sm2Key&&) noexcept;
    Sm2Key& operator=(Sm2Key&&) noexcept;
    Sm2Key(const Sm2Key&) = delete;
    Sm2Key& operator=(const Sm2Key&) = delete;

    static Sm2Key generate();
    /// From the private scalar d (32 bytes); the public point is derived.
    static Sm2Key fromPrivate(const Bytes& d);
    /// A public key from X || Y (64 bytes); invalid when not on the curve.
    static Sm2Key fromPublic(const Bytes& xy);

    bool valid() const { return key_ != nullptr; }
    bool hasPrivate() const { return hasPrivate_; }
    Bytes privateScalar() const;   // d, 32 bytes
    Bytes publicXY() const;        // X || Y, 64 bytes
    /// Signature over e as given (no Z, no hash): r || s, 64 bytes; empty on failure.
    Bytes signDigest(const Bytes& e) const;
    bool verifyDigest(const Bytes& e, const Bytes& rs) const;
    /// C1 (x1 || y1) || C3 || C2.
    Bytes encrypt(const Bytes& msg) const;
    bool decrypt(const Bytes& cipher, Bytes& msg) const;
    void* evp() const { return key_; }  // EVP_PKEY

private:
    void* key_;  // EVP_PKEY
    bool hasPrivate_ = false;
};

/// Digest by OpenSSL name ("SM3", "SHA256", "MD5", ...); empty on failure.
Bytes digest(const char* name, const Bytes& data);
/// Z = SM3(ENTL || id || a || b || xG || yG || xA || yA) for a public X || Y.
Bytes sm2Z(const Bytes& id, const Bytes& publicXY);
/// A block cipher by OpenSSL name ("SM4-CBC", "AES-128-ECB", ...) without
/// padding; false for a wrong key or IV length or unaligned data.
bool blockCipher(const char* name, const Bytes& key, const Bytes& iv, const Bytes& data,
                 bool encrypt, Bytes& out);

/// A DER PKCS#10 request for key (an RsaKey's or Sm2Key's EVP_PKEY) with
/// the subject CN=cn, signed with SHA-256 (RSA) or SM3 and the default
/// user id (SM2); empty on failure.
Bytes makeCsr(void* key, bool sm2, const std::string& cn);

/// Two-key triple DES in ECB mode (K3 = K1), no padding; |data| % 8 == 0.
Bytes des3Ecb(const Bytes& key16, const Bytes& data, bool encrypt);
Bytes randomBytes(std::size_t n);
std::string toHex(const Bytes& b);
bool fromHex(const std::string& hex, Bytes& out);

}  // namespace tokemu
