// SPDX-License-Identifier: Apache-2.0
// Utility layer: forward declarations of the elliptic-curve library's types
// that the SM2 interfaces take, so our headers stay free of its headers.
// (Redeclaring the typedefs is harmless where the library header is seen.)
#pragma once

#include <cstddef>

typedef struct mbedtls_mpi mbedtls_mpi;
typedef struct mbedtls_ecp_point mbedtls_ecp_point;
typedef struct mbedtls_ecp_group mbedtls_ecp_group;
typedef struct mbedtls_ecp_keypair mbedtls_ecp_keypair;
typedef struct mbedtls_ecp_curve_info mbedtls_ecp_curve_info;

/// Random source in the library's style: fills buf with len bytes, 0 on success.
typedef int (*sm2_rng_func)(void* p_rng, unsigned char* buf, std::size_t len);
