/* SPDX-License-Identifier: Apache-2.0 */
/* A host that exports SKF_* functions of its own, as SKF client programs
 * often do, and then loads libtokskf.so: the library's single-token
 * additions must still call the library's own functions, never the host's.
 *
 *   skf_interpose LIB     (one token present; exit status 0 when sound) */
#include "skf.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int g_diverted;

/* The host's own versions: they fail and note that they were reached. */
ULONG SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG* pulSize)
{
    (void)bPresent, (void)szNameList, (void)pulSize;
    ++g_diverted;
    return SAR_FAIL;
}

ULONG SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev)
{
    (void)szName, (void)phDev;
    ++g_diverted;
    return SAR_FAIL;
}

ULONG SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo)
{
    (void)hDev, (void)pDevInfo;
    ++g_diverted;
    return SAR_FAIL;
}

ULONG SKF_DisConnectDev(DEVHANDLE hDev)
{
    (void)hDev;
    ++g_diverted;
    return SAR_FAIL;
}

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        fprintf(stderr, "skf_interpose: %s\n", dlerror());
        return 3;
    }
    __typeof__(&GetUsbkeySN) getSerial = (__typeof__(&GetUsbkeySN))dlsym(lib, "GetUsbkeySN");
    __typeof__(&ListUsbKeyNumber) count =
        (__typeof__(&ListUsbKeyNumber))dlsym(lib, "ListUsbKeyNumber");
    if (!getSerial || !count) return 3;
    char serial[64] = {0};
    ULONG length = sizeof serial;
    ULONG rv = getSerial(serial, &length);
    int tokens = count();
    printf("GetUsbkeySN 0x%08lX \"%s\", ListUsbKeyNumber %d, host functions reached %d times\n",
           (unsigned long)rv, serial, tokens, g_diverted);
    return rv == SAR_OK && strcmp(serial, "EMU0000000000001") == 0 && tokens == 1 &&
                   g_diverted == 0
               ? 0
               : 1;
}
