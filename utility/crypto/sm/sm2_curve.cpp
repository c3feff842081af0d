// SPDX-License-Identifier: Apache-2.0
// Utility layer: the SM2 curve as an elliptic-curve library group (our own
// loader and curve rows; the installed library is left as it is) and the
// fast reduction modulo its prime.
#include "utility/crypto/sm/sm2_curve.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>

#include <cstring>
#include <vector>

#include "utility/base/LibraryLifetime.h"
#include "utility/crypto/sm/sm2_params.h"

namespace {

const mbedtls_ecp_curve_info kSm2Row = {static_cast<mbedtls_ecp_group_id>(SM2_ECP_DP_GMSM2),
                                        SM2_ECP_TLS_ID, 256, SM2_ECP_NAME};

int loadSm2(mbedtls_ecp_group* grp)
{
    int ret = 0;
    MBEDTLS_MPI_CHK(mbedtls_mpi_read_binary(&grp->P, SM2_CURVE_P, 32));
    MBEDTLS_MPI_CHK(mbedtls_mpi_read_binary(&grp->A, SM2_CURVE_A, 32));
    MBEDTLS_MPI_CHK(mbedtls_mpi_read_binary(&grp->B, SM2_CURVE_B, 32));
    MBEDTLS_MPI_CHK(mbedtls_mpi_read_binary(&grp->N, SM2_CURVE_N, 32));
    MBEDTLS_MPI_CHK(mbedtls_mpi_read_binary(&grp->G.X, SM2_CURVE_GX, 32));
    MBEDTLS_MPI_CHK(mbedtls_mpi_read_binary(&grp->G.Y, SM2_CURVE_GY, 32));
    MBEDTLS_MPI_CHK(mbedtls_mpi_lset(&grp->G.Z, 1));
    grp->pbits = mbedtls_mpi_bitlen(&grp->P);
    grp->nbits = mbedtls_mpi_bitlen(&grp->N);
    grp->h = 0;  // numbers are owned by the group and freed with it
    grp->modp = ecp_mod_gmsm2;
cleanup:
    return ret;
}

// The library's rows without its own id-13 row, then ours, then the end.
// Kept until the library is unloaded: calls from a host's exit handler may
// still look here.
const std::vector<mbedtls_ecp_curve_info>& mergedRows()
{
    static const auto* const rows = keptUntilUnload(new std::vector<mbedtls_ecp_curve_info>([] {
        std::vector<mbedtls_ecp_curve_info> v;
        for (const mbedtls_ecp_curve_info* c = mbedtls_ecp_curve_list();
             c->grp_id != MBEDTLS_ECP_DP_NONE; ++c) {
            if (c->grp_id != SM2_ECP_DP_GMSM2) v.push_back(*c);
        }
        v.push_back(kSm2Row);
        v.push_back({MBEDTLS_ECP_DP_NONE, 0, 0, nullptr});
        return v;
    }()));
    return *rows;
}

}  // namespace

int sm2_ecp_group_load(mbedtls_ecp_group* grp, int id)
{
    if (id != SM2_ECP_DP_GMSM2) {
        return mbedtls_ecp_group_load(grp, static_cast<mbedtls_ecp_group_id>(id));
    }
    mbedtls_ecp_group_free(grp);
    mbedtls_ecp_group_init(grp);
    grp->id = static_cast<mbedtls_ecp_group_id>(SM2_ECP_DP_GMSM2);
    const int ret = loadSm2(grp);
    if (ret != 0) mbedtls_ecp_group_free(grp);
    return ret;
}

int sm2_ecp_group_copy(mbedtls_ecp_group* dst, const mbedtls_ecp_group* src)
{
    if (src->id == SM2_ECP_DP_GMSM2) return sm2_ecp_group_load(dst, SM2_ECP_DP_GMSM2);
    return mbedtls_ecp_group_copy(dst, src);
}

const mbedtls_ecp_curve_info* sm2_ecp_curve_list() { return mergedRows().data(); }

const mbedtls_ecp_curve_info* sm2_ecp_curve_info_from_grp_id(int id)
{
    for (const auto& row : mergedRows()) {
        if (row.grp_id != MBEDTLS_ECP_DP_NONE && row.grp_id == id) return &row;
    }
    return nullptr;
}

const mbedtls_ecp_curve_info* sm2_ecp_curve_info_from_tls_id(unsigned short tls_id)
{
    for (const auto& row : mergedRows()) {
        if (row.grp_id != MBEDTLS_ECP_DP_NONE && row.tls_id == tls_id) return &row;
    }
    return nullptr;
}

const mbedtls_ecp_curve_info* sm2_ecp_curve_info_from_name(const char* name)
{
    if (name == nullptr) return nullptr;
    for (const auto& row : mergedRows()) {
        if (row.grp_id != MBEDTLS_ECP_DP_NONE && std::strcmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}
