/* SPDX-License-Identifier: Apache-2.0 */
/* What the C hosts share to reach a PKCS#11 library they loaded with
 * dlopen, as an application does. Header-only. */
#pragma once

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <stddef.h>

/* The library's function table; NULL when it has none. */
static inline CK_FUNCTION_LIST_PTR p11FunctionsOf(void* lib)
{
    CK_C_GetFunctionList getList = lib ? (CK_C_GetFunctionList)dlsym(lib, "C_GetFunctionList") : NULL;
    CK_FUNCTION_LIST_PTR p11 = NULL;
    return getList && getList(&p11) == CKR_OK ? p11 : NULL;
}

/* Initialises the library and opens a read-only session on the one token
 * present; 1, or 0 when any step fails or not exactly one token is there. */
static inline int p11SessionOnTheToken(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID* slot,
                                       CK_SESSION_HANDLE* session)
{
    CK_ULONG count = 1;
    return p11->C_Initialize(NULL) == CKR_OK &&
           p11->C_GetSlotList(CK_TRUE, slot, &count) == CKR_OK && count == 1 &&
           p11->C_OpenSession(*slot, CKF_SERIAL_SESSION, NULL, NULL, session) == CKR_OK;
}
