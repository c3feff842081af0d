/* SPDX-License-Identifier: Apache-2.0 */
/* A PKCS#11 client written to the published rules of C_GetAttributeValue,
 * as object listers are: it loads a module with dlopen, logs in, and asks
 * every attribute of every object one at a time, first for its length,
 * then for its value. CKR_OK means the entry now holds the value's length;
 * CKR_ATTRIBUTE_TYPE_INVALID and CKR_ATTRIBUTE_SENSITIVE mean the entry
 * holds CK_UNAVAILABLE_INFORMATION. Any other answer is a failure.
 *   p11-attribute-walk MODULE PIN
 * Prints "objects N read R unavailable U" and exits 0 when nothing failed. */
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_OBJECTS 64

static const CK_ATTRIBUTE_TYPE kTypes[] = {
    CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_APPLICATION, CKA_VALUE, CKA_OBJECT_ID,
    CKA_CERTIFICATE_TYPE, CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_AC_ISSUER, CKA_OWNER,
    CKA_ATTR_TYPES, CKA_TRUSTED, CKA_CERTIFICATE_CATEGORY, CKA_JAVA_MIDP_SECURITY_DOMAIN,
    CKA_URL, CKA_HASH_OF_SUBJECT_PUBLIC_KEY, CKA_HASH_OF_ISSUER_PUBLIC_KEY, CKA_CHECK_VALUE,
    CKA_KEY_TYPE, CKA_SUBJECT, CKA_ID, CKA_SENSITIVE, CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP,
    CKA_UNWRAP, CKA_SIGN, CKA_SIGN_RECOVER, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_DERIVE,
    CKA_START_DATE, CKA_END_DATE, CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT,
    CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2,
    CKA_COEFFICIENT, CKA_PUBLIC_KEY_INFO, CKA_EXTRACTABLE, CKA_LOCAL, CKA_NEVER_EXTRACTABLE,
    CKA_ALWAYS_SENSITIVE, CKA_KEY_GEN_MECHANISM, CKA_MODIFIABLE, CKA_COPYABLE,
    CKA_DESTROYABLE, CKA_ALWAYS_AUTHENTICATE, CKA_WRAP_WITH_TRUSTED, CKA_ALLOWED_MECHANISMS,
};

static int failures;

static void fail(CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type, const char* what, CK_RV rv)
{
    fprintf(stderr, "object 0x%lx attribute 0x%lx: %s (rv 0x%lx)\n", (unsigned long)obj,
            (unsigned long)type, what, (unsigned long)rv);
    ++failures;
}

/* 1 when the value was read, 0 when the module says it has none to give. */
static int readOne(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE obj,
                   CK_ATTRIBUTE_TYPE type)
{
    CK_ATTRIBUTE a = {type, NULL, 0};
    CK_RV rv = p11->C_GetAttributeValue(s, obj, &a, 1);
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE) {
        if (a.ulValueLen != CK_UNAVAILABLE_INFORMATION) fail(obj, type, "refused with a length", rv);
        return 0;
    }
    if (rv != CKR_OK) {
        fail(obj, type, "length query failed", rv);
        return 0;
    }
    /* CKR_OK: the entry holds the length, which this client allocates. */
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
        fail(obj, type, "CKR_OK without a length", rv);
        return 0;
    }
    const CK_ULONG length = a.ulValueLen;
    a.pValue = malloc(length ? length : 1);
    if (a.pValue == NULL) {
        fail(obj, type, "no memory for the value", rv);
        return 0;
    }
    rv = p11->C_GetAttributeValue(s, obj, &a, 1);
    if (rv != CKR_OK || a.ulValueLen != length) fail(obj, type, "value read failed", rv);
    free(a.pValue);
    return rv == CKR_OK;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s MODULE PIN\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    CK_C_GetFunctionList getList = (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList");
    CK_FUNCTION_LIST_PTR p11 = NULL;
    if (!getList || getList(&p11) != CKR_OK || p11->C_Initialize(NULL) != CKR_OK) {
        fprintf(stderr, "the module does not start\n");
        return 1;
    }
    CK_SLOT_ID slot = 0;
    CK_ULONG slots = 1;
    CK_SESSION_HANDLE s = 0;
    CK_OBJECT_HANDLE objects[MAX_OBJECTS];
    CK_ULONG count = 0;
    if (p11->C_GetSlotList(CK_TRUE, &slot, &slots) != CKR_OK || slots != 1 ||
        p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL, &s) != CKR_OK ||
        p11->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR)argv[2], strlen(argv[2])) != CKR_OK ||
        p11->C_FindObjectsInit(s, NULL, 0) != CKR_OK ||
        p11->C_FindObjects(s, objects, MAX_OBJECTS, &count) != CKR_OK ||
        p11->C_FindObjectsFinal(s) != CKR_OK) {
        fprintf(stderr, "no session with the token's objects\n");
        return 1;
    }
    unsigned read = 0, unavailable = 0;
    for (CK_ULONG i = 0; i < count; ++i)
        for (size_t t = 0; t < sizeof kTypes / sizeof kTypes[0]; ++t) {
            if (readOne(p11, s, objects[i], kTypes[t])) ++read;
            else ++unavailable;
        }
    p11->C_Logout(s);
    p11->C_CloseSession(s);
    p11->C_Finalize(NULL);
    printf("objects %lu read %u unavailable %u\n", (unsigned long)count, read, unavailable);
    return failures == 0 ? 0 : 1;
}
