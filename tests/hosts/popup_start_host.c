/* SPDX-License-Identifier: Apache-2.0 */
/* A host whose first act is loading one of the libraries, as applications
 * with a plug-in or module list do. With a display set and the pop-up
 * program installed but not running, the load starts it; with the call
 * mode, a PKCS#11 login with a PIN shorter than the library accepts then
 * needs the pop-up program again and must come back with an error.
 *
 *   popup_start_host load LIB
 *   popup_start_host p11-short-login LIB
 * Prints what it did; exit status 0 when every step returned. */
#include "p11_host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int shortLogin(void* lib)
{
    CK_FUNCTION_LIST_PTR p11 = p11FunctionsOf(lib);
    if (!p11) return 3;
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE session = 0;
    if (!p11SessionOnTheToken(p11, &slot, &session)) return 4;
    const CK_RV rv = p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR) "123", 3);
    printf("C_Login with a short PIN: 0x%08lX\n", (unsigned long)rv);
    p11->C_Finalize(NULL);
    return rv == CKR_OK ? 5 : 0;
}

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    void* lib = dlopen(argv[2], RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "popup_start_host: %s\n", dlerror());
        return 3;
    }
    printf("loaded %s\n", argv[2]);
    fflush(stdout);
    if (strcmp(argv[1], "p11-short-login") == 0) return shortLogin(lib);
    return strcmp(argv[1], "load") == 0 ? 0 : 2;
}
