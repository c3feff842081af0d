// SPDX-License-Identifier: Apache-2.0
// Utility layer: the SM2 recommended curve as a group of the elliptic-curve
// library. The installed library cannot be extended and already gives id 13
// to another curve, so the SM2 group is filled by our own loader and our
// wrappers answer for id 13 and the name "gmsm2". Never pass an SM2 group to
// the library's own group load or copy: they would load that other curve.
#pragma once

#include "utility/crypto/sm/sm2_types.h"

/// Group identifier of the SM2 curve in this system.
constexpr int SM2_ECP_DP_GMSM2 = 13;
/// TLS identifier and name of its curve row.
constexpr unsigned short SM2_ECP_TLS_ID = 128;
constexpr char SM2_ECP_NAME[] = "gmsm2";

/// Loads a group: id 13 is the SM2 curve (p, a, b, G, n, fast reduction);
/// any other id goes to the library's loader. An id without parameters
/// frees the group and returns -0x4E80.
int sm2_ecp_group_load(mbedtls_ecp_group* grp, int id);
/// Group copy that keeps id 13 on the SM2 curve.
int sm2_ecp_group_copy(mbedtls_ecp_group* dst, const mbedtls_ecp_group* src);

/// Curve rows: the library's rows, with id 13 and the name "gmsm2" answered
/// by the SM2 row {13, 128, 256, "gmsm2"}.
const mbedtls_ecp_curve_info* sm2_ecp_curve_info_from_grp_id(int id);
const mbedtls_ecp_curve_info* sm2_ecp_curve_info_from_name(const char* name);
const mbedtls_ecp_curve_info* sm2_ecp_curve_info_from_tls_id(unsigned short tls_id);
/// The library's rows (without its id-13 row), then the SM2 row, then the end
/// marker (grp_id 0).
const mbedtls_ecp_curve_info* sm2_ecp_curve_list();

/// Fast reduction modulo p = 2^256 - 2^224 - 2^96 + 2^64 - 1 for N below
/// 2^512: leaves a value congruent to N that the library's final step brings
/// into [0, p) with a few additions or subtractions. 0 or a library error.
int ecp_mod_gmsm2(mbedtls_mpi* N);
