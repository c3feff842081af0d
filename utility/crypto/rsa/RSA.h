// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: key generation and completion, the raw public
// operation and the CRT private operation on big-endian byte strings.
// Built on BigNumOp and GeneratePrime; stateless.
#pragma once

#include "utility/crypto/rsa/BigNumOp.h"
#include "utility/crypto/rsa/GeneratePrime.h"
#include "utility/crypto/rsa/rsa_keys.h"

namespace tok::rsa {

class RSA {
public:
    /// Generates a key pair into the caller's parts (spareComponent is left
    /// alone). 0, or -1 with every written part zeroed: a failed generation
    /// never leaves something that looks like a key.
    int GenerateKey(R_RSA_PROTO_KEY proto, RSAPrivateKey priv, RSAPublicKey pub) const;
    /// Recomputes every part from prime1 and prime2. 0, or -1 (null record,
    /// bad size, or primes that do not make a key).
    int CompleteKey(R_RSA_PROTO_KEY proto, RSAPrivateKey* priv, RSAPublicKey* pub) const;
    /// out (outLen bytes) := in^e mod modulus. 0, or -1 when the input is not
    /// below the modulus, the sizes are wrong or storage is missing.
    int Encrypt(R_RSA_PROTO_KEY proto, RSAPublicKey pub, const unsigned char* in,
                unsigned int inLen, unsigned char* out, unsigned int outLen) const;
    /// out := in^d mod p*q by the Chinese remainder theorem. 0, or -1 when the
    /// input is not below p*q, the sizes are wrong or storage is missing.
    int Decrypt(R_RSA_PROTO_KEY proto, RSAPrivateKey priv, const unsigned char* in,
                unsigned int inLen, unsigned char* out, unsigned int outLen) const;

private:
    int derive(const Word* p, const Word* q, WordCount h, Word e, RSAPrivateKey& priv,
               RSAPublicKey& pub) const;

    BigNumOp op_;
    GeneratePrime prime_;
};

}  // namespace tok::rsa
