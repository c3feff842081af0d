// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM2 (GM/T 0003) on the elliptic-curve library's numbers and
// points: signatures on a ready digest, DER forms, keys, the digests Z and e,
// the key-derivation function, encryption and a two-party split signature.
// Results are 0 or a negative library error code (see the SM2_ERR_ values).
#pragma once

#include "utility/crypto/sm/sm2_types.h"

// The library's elliptic-curve error codes, as these routines use them.
constexpr int SM2_ERR_BAD_INPUT = -0x4F80;          ///< MBEDTLS_ERR_ECP_BAD_INPUT_DATA
constexpr int SM2_ERR_DER_LENGTH = -0x4FE6;         ///< bad input + ASN.1 length mismatch
constexpr int SM2_ERR_BUFFER_TOO_SMALL = -0x4F00;   ///< MBEDTLS_ERR_ECP_BUFFER_TOO_SMALL
constexpr int SM2_ERR_FEATURE_UNAVAILABLE = -0x4E80;
constexpr int SM2_ERR_VERIFY_FAILED = -0x4E00;      ///< signature or C3 check failed
constexpr int SM2_ERR_NULL_ARGUMENT = -0x4D80;      ///< null message/output/length pointer
constexpr int SM2_ERR_RANDOM_FAILED = -0x4D00;      ///< no usable random value
constexpr int SM2_ERR_SIG_LEN_MISMATCH = -0x4C00;   ///< valid DER signature + extra bytes

/// Fixed parts of an SM2 ciphertext C1 || C2 || C3.
constexpr unsigned int SM2_C1_LENGTH = 65;
constexpr unsigned int SM2_C3_LENGTH = 32;
constexpr unsigned int SM2_CIPHER_OVERHEAD = SM2_C1_LENGTH + SM2_C3_LENGTH;  // 97
/// Longest DER signature over this curve.
constexpr unsigned int SM2_MAX_DER_SIGNATURE = 72;

/// An SM2 key is the library's key pair (group, d, Q).
typedef mbedtls_ecp_keypair mbedtls_sm2_context;

// Digests (id at most 8191 bytes, else SM2_ERR_BAD_INPUT).
int mbedtls_sm2_get_z(const mbedtls_ecp_group* grp, unsigned char out[32],
                      const unsigned char* id, std::size_t idLength, const mbedtls_ecp_point* Q);
int mbedtls_sm2_get_e(const mbedtls_ecp_group* grp, unsigned char out[32],
                      const unsigned char* message, std::size_t length, const unsigned char Z[32]);

// Signatures on a digest e.
int mbedtls_sm2_verify(mbedtls_ecp_group* grp, const unsigned char* hash, std::size_t hashLength,
                       const mbedtls_ecp_point* Q, const mbedtls_mpi* r, const mbedtls_mpi* s);
int mbedtls_sm2_sign(mbedtls_ecp_group* grp, mbedtls_mpi* r, mbedtls_mpi* s, const mbedtls_mpi* d,
                     const unsigned char* hash, std::size_t hashLength, sm2_rng_func f_rng,
                     void* p_rng);
/// k from an HMAC-DRBG of digest type mdType seeded with d and the hash.
int mbedtls_sm2_sign_det(mbedtls_ecp_group* grp, mbedtls_mpi* r, mbedtls_mpi* s,
                         const mbedtls_mpi* d, const unsigned char* hash, std::size_t hashLength,
                         int mdType);

// DER signatures with a key pair. sig must hold SM2_MAX_DER_SIGNATURE bytes.
int mbedtls_sm2_write_signature(mbedtls_sm2_context* key, int mdType, const unsigned char* hash,
                                std::size_t hashLength, unsigned char* sig,
                                std::size_t* sigLength, sm2_rng_func f_rng, void* p_rng);
int mbedtls_sm2_read_signature(mbedtls_sm2_context* key, const unsigned char* hash,
                               std::size_t hashLength, const unsigned char* sig,
                               std::size_t sigLength);
int sm2_signature_to_asn1(const mbedtls_mpi* r, const mbedtls_mpi* s, unsigned char* out,
                          std::size_t* outLength);

// Keys.
void mbedtls_sm2_init(mbedtls_sm2_context* key);
void mbedtls_sm2_free(mbedtls_sm2_context* key);
/// Loads the SM2 group into key and makes d and Q. 0, or 1 on any failure.
int mbedtls_sm2_genkey(mbedtls_sm2_context* key, sm2_rng_func f_rng, void* p_rng);
/// Copies group, d and Q; frees dst on failure.
int mbedtls_sm2_from_keypair(mbedtls_sm2_context* dst, const mbedtls_sm2_context* src);

/// KDF of GM/T 0003.4: kBits/8 bytes of SM3(Z || ct) blocks into out.
int mbedtls_sm2_kdf(const unsigned char* Z, std::size_t zLength, std::size_t kBits,
                    unsigned char* out);

/// C1 || C2 || C3 into out; *outLength is the capacity on entry (at least
/// length + 97) and the ciphertext length on return. length must be > 0.
int mbedtls_sm2_encrypt(mbedtls_ecp_group* grp, const unsigned char* message, std::size_t length,
                        unsigned char* out, std::size_t* outLength, const mbedtls_ecp_point* Q,
                        sm2_rng_func f_rng, void* p_rng);
/// Plaintext into out; *outLength is the capacity on entry (at least
/// length - 97) and the plaintext length on return. On any failure out holds
/// no plaintext.
int mbedtls_sm2_decrypt(mbedtls_ecp_group* grp, const unsigned char* ciphertext,
                        std::size_t length, unsigned char* out, std::size_t* outLength,
                        const mbedtls_mpi* d, sm2_rng_func f_rng, void* p_rng);

// Two-party split signature.
int mbedtls_sm2_expandkey(mbedtls_ecp_group* grp, const mbedtls_mpi* d, mbedtls_mpi* X1,
                          mbedtls_mpi* Y1, mbedtls_mpi* Y2, mbedtls_mpi* Z1, mbedtls_mpi* Z2,
                          mbedtls_mpi* W, sm2_rng_func f_rng, void* p_rng);
int mbedtls_sm2_sign_client(mbedtls_ecp_group* grp, mbedtls_mpi* r, mbedtls_mpi* S1,
                            mbedtls_mpi* T, const mbedtls_mpi* A, const mbedtls_mpi* B,
                            const mbedtls_mpi* C, const unsigned char* hash,
                            std::size_t hashLength, sm2_rng_func f_rng, void* p_rng);
int mbedtls_sm2_sign_server(mbedtls_ecp_group* grp, mbedtls_mpi* s, const mbedtls_mpi* P1,
                            const mbedtls_mpi* P2, const mbedtls_mpi* P3, const mbedtls_mpi* P4,
                            const mbedtls_mpi* P5);
