/* SPDX-License-Identifier: Apache-2.0 */
/* A host whose other threads read the environment at any moment, as every
 * real host's do (time zone, locale, display, debug variables): a library
 * must never write it. Across the first token listing of each library the
 * environment must stay the same array holding the same entries, and no
 * variable of the library's may appear.
 *
 *   environ_host P11_LIB SKF_LIB
 * Run it under the emulator with LIBUDEV_DEBUG unset. Exit status 0 when
 * the environment was left alone. */
#include "skf.h"

#include "p11_host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern char** environ;

#define WATCHED "LIBUDEV_DEBUG"

struct Snapshot {
    char** array;
    size_t count;
    char** entries;   /* the entry pointers as they were */
    char** contents;  /* copies of what they pointed at */
};

static int take(struct Snapshot* s)
{
    s->array = environ;
    s->count = 0;
    while (environ[s->count]) ++s->count;
    s->entries = calloc(s->count + 1, sizeof(char*));
    s->contents = calloc(s->count + 1, sizeof(char*));
    if (!s->entries || !s->contents) return 0;
    for (size_t i = 0; i < s->count; ++i) {
        s->entries[i] = environ[i];
        if (!(s->contents[i] = strdup(environ[i]))) return 0;
    }
    return 1;
}

static void drop(struct Snapshot* s)
{
    for (size_t i = 0; i < s->count && s->contents; ++i) free(s->contents[i]);
    free(s->entries);
    free(s->contents);
}

/* 1 when the environment is as the snapshot saw it; says what differs. */
static int unchanged(const struct Snapshot* s, const char* what)
{
    int ok = 1;
    if (environ != s->array) {
        fprintf(stderr, "environ_host: %s: the environment array was replaced\n", what);
        ok = 0;
    }
    size_t count = 0;
    while (environ[count]) ++count;
    if (count != s->count) {
        fprintf(stderr, "environ_host: %s: %zu entries, %zu before\n", what, count, s->count);
        ok = 0;
    }
    for (size_t i = 0; i < s->count && i < count; ++i) {
        if (environ[i] != s->entries[i] || strcmp(environ[i], s->contents[i]) != 0) {
            fprintf(stderr, "environ_host: %s: entry %zu changed\n", what, i);
            ok = 0;
        }
    }
    if (getenv(WATCHED)) {
        fprintf(stderr, "environ_host: %s: " WATCHED " was set\n", what);
        ok = 0;
    }
    return ok;
}

static int p11Listing(void* lib)
{
    CK_FUNCTION_LIST_PTR p11 = p11FunctionsOf(lib);
    if (!p11) return 0;
    CK_ULONG count = 0;
    int ok = p11->C_Initialize(NULL) == CKR_OK &&
             p11->C_GetSlotList(CK_TRUE, NULL, &count) == CKR_OK && count == 1;
    ok &= p11->C_Finalize(NULL) == CKR_OK;
    return ok;
}

static int skfListing(void* lib)
{
    __typeof__(&SKF_EnumDev) enumDev = (__typeof__(&SKF_EnumDev))dlsym(lib, "SKF_EnumDev");
    char names[256];
    ULONG size = sizeof names;
    return enumDev && enumDev(1, names, &size) == SAR_OK && strcmp(names, "/dev/sg0") == 0;
}

/* Loads one library and lists the tokens through it, watching the
 * environment across the load, the listing and the unload. */
static int check(const char* what, const char* path, int (*listing)(void*))
{
    struct Snapshot before;
    if (!take(&before)) return 0;
    int ok = 1;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "environ_host: %s\n", dlerror());
        ok = 0;
    } else {
        if (!listing(lib)) {
            fprintf(stderr, "environ_host: %s: the listing failed\n", what);
            ok = 0;
        }
        dlclose(lib);
        ok &= unchanged(&before, what);
    }
    drop(&before);
    if (ok) printf("%s: environment left alone\n", what);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    if (getenv(WATCHED)) {
        fprintf(stderr, "environ_host: run me with " WATCHED " unset\n");
        return 2;
    }
    int ok = check("libtokp11", argv[1], p11Listing);
    ok &= check("libtokskf", argv[2], skfListing);
    return ok ? 0 : 1;
}
