/* SPDX-License-Identifier: Apache-2.0 */
/* What the C hosts of the SKF library share: reaching the exports of the
 * library they loaded with dlopen (knowing it only through skf.h, as an
 * application does), reporting failed calls, and the DER forms in which
 * OpenSSL reads the token's SM2 keys and signatures. Header-only. */
#pragma once

#include "skf.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The name that starts the host's messages; a host may set its own first. */
#ifndef SKF_HOST_NAME
#define SKF_HOST_NAME "skf host"
#endif

#define SKF_APP_NAME "SAVIX_APPLICATION_SM2"

/* The library the host loaded; set before the first CALL. */
static void* g_lib;

static inline void* skfSymbol(const char* name)
{
    void* p = dlsym(g_lib, name);
    if (!p) {
        fprintf(stderr, SKF_HOST_NAME ": %s not exported\n", name);
        exit(3);
    }
    return p;
}

/* Every export is looked up by name; the pointer has the prototype skf.h gives. */
#define CALL(name) ((__typeof__(&name))skfSymbol(#name))

static inline int check(const char* what, ULONG rv)
{
    if (rv != SAR_OK)
        fprintf(stderr, SKF_HOST_NAME ": %s failed: 0x%08lX\n", what, (unsigned long)rv);
    return rv == SAR_OK;
}

/* DER INTEGER of an unsigned big-endian number; returns its length. */
static inline size_t derInteger(const BYTE* num, size_t n, BYTE* out)
{
    while (n > 1 && num[0] == 0) ++num, --n;
    size_t pad = (num[0] & 0x80) ? 1 : 0;
    out[0] = 0x02;
    out[1] = (BYTE)(n + pad);
    out[2] = 0;
    memcpy(out + 2 + pad, num, n);
    return 2 + pad + n;
}

/* SubjectPublicKeyInfo of an SM2 key (point from the last 32 bytes of each
 * field); out holds at least 91 bytes. */
static inline size_t sm2PublicDer(const ECCPUBLICKEYBLOB* pub, BYTE* out)
{
    static const BYTE prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce,
                                  0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55,
                                  0x01, 0x82, 0x2d, 0x03, 0x42, 0x00, 0x04};
    memcpy(out, prefix, sizeof prefix);
    memcpy(out + sizeof prefix, pub->XCoordinate + 32, 32);
    memcpy(out + sizeof prefix + 32, pub->YCoordinate + 32, 32);
    return sizeof prefix + 64;
}

/* DER ECDSA-Sig-Value of an SKF signature (r and s in the last 32 bytes);
 * out holds at least 72 bytes. */
static inline size_t sm2SignatureDer(const ECCSIGNATUREBLOB* sig, BYTE* out)
{
    BYTE body[80];
    size_t n = derInteger(sig->r + 32, 32, body);
    n += derInteger(sig->s + 32, 32, body + n);
    out[0] = 0x30;
    out[1] = (BYTE)n;
    memcpy(out + 2, body, n);
    return n + 2;
}
