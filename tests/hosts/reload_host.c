/* SPDX-License-Identifier: Apache-2.0 */
/* A host that loads a library, works with the token, unloads it, and does
 * so again and again, as module managers do. After the first rounds (the
 * C++ runtime and what it keeps stay loaded once loaded) every round must
 * give back what it took: the open descriptors and the memory in use stay
 * where they were, and the library is really gone after each unload.
 *
 *   reload_host p11 LIB PIN ROUNDS
 *   reload_host skf LIB ROUNDS
 * Prints the counts; exit status 0 when they stayed flat. Run it with the
 * allocator's per-thread cache off (GLIBC_TUNABLES=glibc.malloc.tcache_count=0):
 * the blocks that cache holds count as in use. */
#include "skf.h"

#include "p11_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
/* Under AddressSanitizer, LeakSanitizer checks the memory at exit: what an
 * unloaded library did not give back is unreachable by then. The
 * allocator's figures would not do here: for every exit handler a library
 * registers, the runtime registers one of its own that is never removed,
 * and the C library's list of them keeps growing. */
#define CHECK_MEMORY 0
static size_t memoryInUse(void) { return 0; }
#else
#define CHECK_MEMORY 1
static size_t memoryInUse(void) { return mallinfo2().uordblks; }
#endif

#define WARM_UP_ROUNDS 10
/* Room for the allocator's own bookkeeping, far below one round's objects. */
#define MEMORY_SLACK 2048

static int openDescriptors(void)
{
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int count = 0;
    for (struct dirent* e; (e = readdir(d)) != NULL;)
        if (e->d_name[0] != '.') ++count;
    closedir(d);
    return count - 1; /* the listing's own */
}

static int p11Round(void* lib, const char* pin)
{
    CK_FUNCTION_LIST_PTR p11 = p11FunctionsOf(lib);
    if (!p11) return 0;
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE session = 0;
    CK_TOKEN_INFO info;
    int ok = p11SessionOnTheToken(p11, &slot, &session) &&
             p11->C_GetTokenInfo(slot, &info) == CKR_OK &&
             p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR)pin, (CK_ULONG)strlen(pin)) == CKR_OK;
    /* Left as many hosts leave it: logged in, the session open. */
    ok &= p11->C_Finalize(NULL) == CKR_OK;
    return ok;
}

#define SKF(name) ((__typeof__(&name))dlsym(lib, #name))

static int skfRound(void* lib)
{
    char names[1024];
    ULONG size = sizeof names;
    DEVHANDLE dev = NULL;
    DEVINFO info;
    HAPPLICATION app = NULL;
    if (SKF(SKF_EnumDev)(1, names, &size) != SAR_OK || SKF(SKF_ConnectDev)(names, &dev) != SAR_OK)
        return 0;
    int ok = SKF(SKF_GetDevInfo)(dev, &info) == SAR_OK &&
             SKF(SKF_OpenApplication)(dev, (LPSTR) "SAVIX_APPLICATION_SM2", &app) == SAR_OK;
    /* Left as many hosts leave it: the application open. */
    ok &= SKF(SKF_DisConnectDev)(dev) == SAR_OK;
    return ok;
}

int main(int argc, char** argv)
{
    const int isP11 = argc == 5 && strcmp(argv[1], "p11") == 0;
    if (!isP11 && !(argc == 4 && strcmp(argv[1], "skf") == 0)) return 2;
    const char* path = argv[2];
    const int rounds = atoi(argv[isP11 ? 4 : 3]);
    if (rounds <= WARM_UP_ROUNDS) return 2;
    int baseFds = 0;
    size_t baseMemory = 0;
    for (int round = 1; round <= rounds; ++round) {
        void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            fprintf(stderr, "reload_host: %s\n", dlerror());
            return 3;
        }
        if (!(isP11 ? p11Round(lib, argv[3]) : skfRound(lib))) {
            fprintf(stderr, "reload_host: round %d failed\n", round);
            return 1;
        }
        dlclose(lib);
        if (dlopen(path, RTLD_NOW | RTLD_NOLOAD) != NULL) {
            fprintf(stderr, "reload_host: the library stayed loaded\n");
            return 1;
        }
        if (round == WARM_UP_ROUNDS) {
            baseFds = openDescriptors();
            baseMemory = memoryInUse();
        }
    }
    const int fds = openDescriptors();
    const size_t memory = memoryInUse();
    printf("after round %d: %d descriptors, %zu bytes in use; after %d rounds: %d, %zu\n",
           WARM_UP_ROUNDS, baseFds, baseMemory, rounds, fds, memory);
    if (fds != baseFds) {
        fprintf(stderr, "reload_host: %d descriptors left behind\n", fds - baseFds);
        return 1;
    }
    if (CHECK_MEMORY && memory > baseMemory + MEMORY_SLACK) {
        fprintf(stderr, "reload_host: %zu bytes left behind\n", memory - baseMemory);
        return 1;
    }
    return 0;
}
