/* SPDX-License-Identifier: Apache-2.0 */
/* A host that tidies up in an exit handler registered before it loads
 * libtokp11.so, as many applications do: the handler runs after every exit
 * handler the library registered, and its calls must still work.
 *
 *   p11_exit_host LIB PIN     (one token present; exit status 0 when sound) */
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static CK_FUNCTION_LIST_PTR g_p11;
static CK_SLOT_ID g_slot;
static CK_SESSION_HANDLE g_first, g_second;

static int check(const char* what, CK_RV rv)
{
    printf("%s: 0x%08lX\n", what, (unsigned long)rv);
    return rv == CKR_OK;
}

static void tidyUp(void)
{
    int ok = check("C_Logout", g_p11->C_Logout(g_first));
    ok &= check("C_CloseSession", g_p11->C_CloseSession(g_first));
    ok &= check("C_CloseAllSessions", g_p11->C_CloseAllSessions(g_slot));
    ok &= check("C_Finalize", g_p11->C_Finalize(NULL));
    fflush(stdout);
    if (!ok) _exit(1);
}

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    if (atexit(tidyUp) != 0) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "p11_exit_host: %s\n", dlerror());
        _exit(3);
    }
    CK_C_GetFunctionList getList = (CK_C_GetFunctionList)dlsym(lib, "C_GetFunctionList");
    if (!getList || getList(&g_p11) != CKR_OK) _exit(3);
    CK_ULONG count = 1;
    const CK_FLAGS rw = CKF_SERIAL_SESSION | CKF_RW_SESSION;
    if (!check("C_Initialize", g_p11->C_Initialize(NULL)) ||
        !check("C_GetSlotList", g_p11->C_GetSlotList(CK_TRUE, &g_slot, &count)) ||
        !check("C_OpenSession", g_p11->C_OpenSession(g_slot, rw, NULL, NULL, &g_first)) ||
        !check("C_OpenSession", g_p11->C_OpenSession(g_slot, rw, NULL, NULL, &g_second)) ||
        !check("C_Login", g_p11->C_Login(g_first, CKU_USER, (CK_UTF8CHAR_PTR)argv[2],
                                         (CK_ULONG)strlen(argv[2]))))
        _exit(1);
    return 0;
}
