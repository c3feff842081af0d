// SPDX-License-Identifier: Apache-2.0
// Utility layer (internal to the SM2 routines): steps shared by signing,
// the split signature and encryption.
#pragma once

#include "utility/crypto/sm/sm2_types.h"

namespace tok::sm2 {

/// Most rejected random draws (or restarts) before giving up.
constexpr int kMaxTries = 10;

/// Digest to integer: at most the group's byte length, big-endian, shifted
/// to the order's bit length and reduced once below n.
int deriveMpi(const mbedtls_ecp_group* grp, mbedtls_mpi* x, const unsigned char* hash,
              std::size_t hashLength);

/// Draws k in [1, n-1] with kG and r = (e + x(kG)) mod n, redrawing while
/// r = 0 (or r + k = n when rejectRPlusK). SM2_ERR_RANDOM_FAILED after
/// kMaxTries rejected draws.
int drawNonce(mbedtls_ecp_group* grp, const mbedtls_mpi* e, mbedtls_mpi* k, mbedtls_mpi* r,
              bool rejectRPlusK, sm2_rng_func f_rng, void* p_rng);

/// The group's coefficient a (also when stored implicitly as a = -3).
int groupA(const mbedtls_ecp_group* grp, mbedtls_mpi* a);

/// Byte length of the group's field elements.
std::size_t fieldBytes(const mbedtls_ecp_group* grp);

}  // namespace tok::sm2
