/* SPDX-License-Identifier: Apache-2.0 */
/* A host that tidies up in an exit handler registered before it loads
 * libtokskf.so, as many applications do: the handler runs after every exit
 * handler the library registered, and its calls must still work.
 *
 *   skf_exit_host LIB     (one token present; exit status 0 when sound) */
#include "skf.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define APP_NAME "SAVIX_APPLICATION_SM2"

static void* g_lib;
static DEVHANDLE g_dev;
static HAPPLICATION g_app;

#define CALL(name) ((__typeof__(&name))dlsym(g_lib, #name))

static int check(const char* what, ULONG rv)
{
    printf("%s: 0x%08lX\n", what, (unsigned long)rv);
    return rv == SAR_OK;
}

static void tidyUp(void)
{
    char names[1024];
    ULONG size = sizeof names;
    int ok = check("SKF_CloseApplication", CALL(SKF_CloseApplication)(g_app));
    ok &= check("SKF_DisConnectDev", CALL(SKF_DisConnectDev)(g_dev));
    ok &= check("SKF_EnumDev", CALL(SKF_EnumDev)(1, names, &size));
    fflush(stdout);
    if (!ok) _exit(1);
}

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    if (atexit(tidyUp) != 0) return 2;
    g_lib = dlopen(argv[1], RTLD_NOW);
    if (!g_lib) {
        fprintf(stderr, "skf_exit_host: %s\n", dlerror());
        _exit(3);
    }
    char names[1024];
    ULONG size = sizeof names;
    if (!check("SKF_EnumDev", CALL(SKF_EnumDev)(1, names, &size)) ||
        !check("SKF_ConnectDev", CALL(SKF_ConnectDev)(names, &g_dev)) ||
        !check("SKF_OpenApplication", CALL(SKF_OpenApplication)(g_dev, (LPSTR)APP_NAME, &g_app)))
        _exit(1);
    return 0;
}
