// SPDX-License-Identifier: Apache-2.0
// Utility layer: a self-contained DES engine (FIPS 46-3) with contexts for
// DES, two- and three-key triple DES in ECB and CBC, the single-DES CBC-MAC
// and the ISO/IEC 9797-1 MAC algorithm 3, plus the one-call routines the PIN
// dialogs use to keep each typed character encrypted. No dependencies.
#pragma once

/// Direction a context is made for.
enum DESDirection : unsigned int {
    DES_DIR_ENCRYPT = 0x5555,
    DES_DIR_DECRYPT = 0xAAAA,
};

struct DESContextStr;
/// Block loop of a mode: (context, out, in, length); length a multiple of 8.
using DESWorker = void (*)(DESContextStr*, unsigned char*, const unsigned char*, unsigned int);

/// One context: up to three key schedules, the chaining value, the direction
/// and the worker of its mode.
struct DESContextStr {
    unsigned int ks0[32];
    unsigned int ks1[32];
    unsigned int ks2[32];
    unsigned int iv[2];
    DESDirection direction;
    DESWorker worker;
};

// --- Core -----------------------------------------------------------------

/// Key schedule of an 8-byte key (parity bits ignored); a decryption schedule
/// holds the round keys in reverse order.
void DES_MakeSchedule(unsigned int ks[32], const unsigned char key[8], DESDirection dir);
/// One block through a schedule; in and out may be the same.
void DES_Do1Block(const unsigned int ks[32], const unsigned char in[8], unsigned char out[8]);

// --- Contexts ---------------------------------------------------------------
// Modes: 0 DES ECB, 1 DES CBC, 2 three-key 3DES ECB, 3 three-key 3DES CBC,
// 4 two-key 3DES ECB, 5 two-key 3DES CBC, 6/7 single-DES CBC-MAC,
// 8/9 ISO/IEC 9797-1 MAC algorithm 3 (retail MAC). The key holds 8, 16 or 24
// bytes as the mode needs; every mode but 0, 2 and 4 reads an 8-byte IV.

/// A new context, or null (bad mode, null key or IV, no memory).
DESContextStr* DES_CreateContext(const unsigned char* key, const unsigned char* iv, int mode,
                                 bool encrypt);
/// 0, or -1 for a null context or key, a mode outside 0..9 or a missing IV.
/// keyLength and the last argument are not used.
int DES_InitContext(DESContextStr* ctx, const unsigned char* key, unsigned int keyLength,
                    const unsigned char* iv, int mode, unsigned int encrypt, unsigned int);
/// Wipes and frees a context (null is ignored).
void DES_DestroyContext(DESContextStr* ctx, bool);
/// Runs the worker over inLen bytes. -1 when inLen is not a multiple of 8,
/// maxOutLen < inLen, a pointer is null or the context was made for the
/// other direction; else *outLen := inLen (when given) and 0. The MAC modes
/// write only the 8-byte MAC.
int DES_Encrypt(DESContextStr* ctx, unsigned char* out, unsigned int* outLen,
                unsigned int maxOutLen, const unsigned char* in, unsigned int inLen);
int DES_Decrypt(DESContextStr* ctx, unsigned char* out, unsigned int* outLen,
                unsigned int maxOutLen, const unsigned char* in, unsigned int inLen);

// Workers.
void DES_ECB(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len);
void DES_CBCEn(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len);
void DES_CBCDe(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len);
void DES_EDE3_ECB(DESContextStr* ctx, unsigned char* out, const unsigned char* in,
                  unsigned int len);
void DES_EDE3CBCEn(DESContextStr* ctx, unsigned char* out, const unsigned char* in,
                   unsigned int len);
void DES_EDE3CBCDe(DESContextStr* ctx, unsigned char* out, const unsigned char* in,
                   unsigned int len);
void DES_MAC8(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len);
void DES2_MAC8(DESContextStr* ctx, unsigned char* out, const unsigned char* in,
               unsigned int len);

// --- One-call routines --------------------------------------------------------
// op: 1 ECB encrypt, 2 ECB decrypt, 3 CBC encrypt, 4 CBC decrypt, 5/6 MAC
// (8 bytes to out). An input that is not a whole number of blocks is padded
// in place (0x80 then zeros) for every operation but 2 and 4, so the caller's
// buffer must have room for the padded length. Results: 0; -3 for a
// decryption of a partial block; -2 for every other failure (negative or
// oversized length, bad op, null pointer).

int CalDES(unsigned char* in, unsigned char* out, int op, int length, const unsigned char key[8],
           const unsigned char iv[8]);
/// Two-key triple DES (K3 = K1); op 5/6 is the retail MAC.
int Cal3DES(unsigned char* in, unsigned char* out, int op, int length, const unsigned char* K1,
            const unsigned char* K2, const unsigned char iv[8]);

/// Writes 0x80 at buf[length] and zeros to the next multiple of 8 (a whole
/// block when length is aligned); returns the new length, or -1 for a null
/// buffer or a negative or oversized length.
int padding(unsigned char* buf, int length);
/// As padding, but an aligned length is returned unchanged with nothing written.
int paddingpbocEnc(unsigned char* buf, int length);
