// SPDX-License-Identifier: Apache-2.0
// Utility layer: the parameters of the recommended 256-bit SM2 curve
// (GM/T 0003.5), each as 32 big-endian bytes. The one copy that the digest
// helpers and the curve loader read.
#pragma once

extern const unsigned char SM2_CURVE_P[32];
extern const unsigned char SM2_CURVE_A[32];
extern const unsigned char SM2_CURVE_B[32];
extern const unsigned char SM2_CURVE_N[32];
extern const unsigned char SM2_CURVE_GX[32];
extern const unsigned char SM2_CURVE_GY[32];
