/* SPDX-License-Identifier: Apache-2.0 */
/* A host that signs with one RSA-2048 key pair of one token through both
 * libraries, as a browser with the PKCS#11 module beside a bank client on
 * the SKF library would. Both libraries are loaded with dlopen; every
 * signature is checked with OpenSSL against the key pair's public key.
 *
 *   dual_sign_host MODE ROUNDS SKF_LIB P11_LIB PIN CONTAINER LABEL PUBKEY MSG
 *
 * MODE: alternate (one thread, the libraries taking turns), threads (one
 * thread per library at once), skf or p11 (that library alone, for a second
 * process). SKF: the PIN is entered in the pop-up program before each
 * signature; the key is the signing key of CONTAINER. PKCS#11: a session,
 * C_Login with PIN, the private key labelled LABEL, SHA256-RSA-PKCS, logout.
 * Prints the count of checked signatures per library; exit status 0 only
 * when every round of every library gave a valid signature. */
#include "skf.h"

#include "p11_host.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Must match CDeviceObj::APPLICATION_NAME, because SKF_OpenApplication is called with this text. */
#define APP_NAME "SAVIX_APPLICATION_SM2"
/* Caps printed failures per side: failures past the fifth are still counted in reported but are
   not printed. */
#define MAX_REPORTS 5

/* rounds is the planned count and good the verified count; main compares the two for the exit
   status. */
struct side {
    const char* name;
    int rounds, good, reported;
};

static void* g_skf;
static CK_FUNCTION_LIST_PTR g_p11;
static const char *g_pin, *g_container, *g_label;
static EVP_PKEY* g_pub;
/* A message file longer than 4096 bytes is cut to its first 4096, and both libraries sign that
   same cut text. */
static unsigned char g_msg[4096];
static size_t g_msgLen;
/* The SHA-256 of g_msg is computed once in loadInputs and used by every verification. */
static unsigned char g_hash[SHA256_DIGEST_LENGTH];

/* SKF state, made once */
static DEVHANDLE g_dev;
static HAPPLICATION g_app;
/* Opened lazily by the first SKF round and reused by every later round. */
static HCONTAINER g_ctn;

/* Exits with status 3 on a missing export, so no SKF call ever goes through a null pointer. */
static void* symbol(void* lib, const char* name)
{
    void* p = dlsym(lib, name);
    if (!p) {
        fprintf(stderr, "dual_sign_host: %s not exported\n", name);
        exit(3);
    }
    return p;
}
/* Casts the looked-up symbol to the pointer type of the prototype in skf.h; the lookup runs on
   every call. */
#define SKF(name) ((__typeof__(&name))symbol(g_skf, #name))

static void report(struct side* s, int round, const char* what, unsigned long code)
{
    /* The post-increment counts every failure, but text is printed only while fewer than
       MAX_REPORTS have been seen. */
    if (s->reported++ < MAX_REPORTS)
        fprintf(stderr, "%s round %d: %s failed: 0x%08lX\n", s->name, round, what, code);
}

static int signatureValid(const unsigned char* sig, size_t sigLen)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(g_pub, NULL);
    /* The && chain stops at the first failed step; ok is 1 only for a PKCS#1 v1.5 SHA-256
       signature over g_hash. */
    int ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
             EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
             EVP_PKEY_verify(ctx, sig, sigLen, g_hash, sizeof g_hash) == 1;
    /* OpenSSL's free accepts NULL, so this is reached even when the context could not be made. */
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

static int skfOpen(void)
{
    char names[1024];
    ULONG size = sizeof names;
    ULONG rv = SKF(SKF_EnumDev)(1, names, &size);
    /* names is filled by SKF_EnumDev; because the first name ends in a NUL, passing the buffer
       connects to the first listed device. */
    if (rv == SAR_OK && size > 0) rv = SKF(SKF_ConnectDev)(names, &g_dev);
    if (rv == SAR_OK) rv = SKF(SKF_OpenApplication)(g_dev, (LPSTR)APP_NAME, &g_app);
    /* A listing with size 0 leaves rv at SAR_OK, so size is checked here too. */
    if (rv != SAR_OK || size == 0) {
        fprintf(stderr, "dual_sign_host: SKF set-up failed: 0x%08lX\n", (unsigned long)rv);
        return 0;
    }
    return 1;
}

static void skfRound(struct side* s, int round)
{
    static const unsigned char sha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                 0x01, 0x05, 0x00, 0x04, 0x20};
    /* Room for the 19-byte prefix plus the 32-byte digest, 51 bytes in all; SKF receives the
       prepared digest, while the PKCS#11 side hashes g_msg itself. */
    unsigned char info[sizeof sha256Prefix + SHA256_DIGEST_LENGTH];
    /* 512 bytes fit a signature from up to a 4096-bit modulus; RSA-2048 gives 256. */
    unsigned char sig[512];
    ULONG sigLen = sizeof sig;
    ULONG tries = 0;
    char unused[] = "unused";
    /* The PIN is verified before every signature. */
    ULONG rv = SKF(SKF_VerifyPIN)(g_app, 1, unused, &tries);
    if (rv != SAR_OK) return report(s, round, "SKF_VerifyPIN", rv);
    if (!g_ctn && (rv = SKF(SKF_OpenContainer)(g_app, (LPSTR)g_container, &g_ctn)) != SAR_OK)
        return report(s, round, "SKF_OpenContainer", rv);
    memcpy(info, sha256Prefix, sizeof sha256Prefix);
    memcpy(info + sizeof sha256Prefix, g_hash, sizeof g_hash);
    rv = SKF(SKF_RSASignData)(g_ctn, info, sizeof info, sig, &sigLen);
    if (rv != SAR_OK) return report(s, round, "SKF_RSASignData", rv);
    /* Code 0 in the report marks a signature that came back but did not verify. */
    if (!signatureValid(sig, sigLen)) return report(s, round, "SKF signature check", 0);
    ++s->good;
}

/* Closes in the reverse order of opening, and only what was opened. */
static void skfClose(void)
{
    if (g_ctn) SKF(SKF_CloseContainer)(g_ctn);
    if (g_app) SKF(SKF_CloseApplication)(g_app);
    if (g_dev) SKF(SKF_DisConnectDev)(g_dev);
}

static int p11Open(const char* lib)
{
    void* h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    /* p11FunctionsOf handles a NULL h, and dlerror is printed only when dlopen itself failed; the
       library handle is not kept. */
    if (!(g_p11 = p11FunctionsOf(h))) {
        fprintf(stderr, "dual_sign_host: cannot load %s: %s\n", lib, h ? "" : dlerror());
        return 0;
    }
    CK_RV rv = g_p11->C_Initialize(NULL);
    if (rv != CKR_OK) fprintf(stderr, "dual_sign_host: C_Initialize: 0x%08lX\n", rv);
    return rv == CKR_OK;
}

static CK_RV findKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* key)
{
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                           {CKA_LABEL, (void*)g_label, strlen(g_label)}};
    CK_ULONG found = 0;
    /* Matches a private key by its label, asking for one object at most. */
    CK_RV rv = g_p11->C_FindObjectsInit(session, tmpl, 2);
    if (rv != CKR_OK) return rv;
    rv = g_p11->C_FindObjects(session, key, 1, &found);
    /* Runs after every successful Init so the search is always closed; an earlier error takes
       precedence over its result. */
    CK_RV end = g_p11->C_FindObjectsFinal(session);
    /* No match, or a count other than one, is reported as CKR_KEY_HANDLE_INVALID. */
    if (rv == CKR_OK && found != 1) rv = CKR_KEY_HANDLE_INVALID;
    return rv != CKR_OK ? rv : end;
}

static void p11Round(struct side* s, int round)
{
    CK_SLOT_ID slots[4];
    /* At most 4 slots; with more tokens present, C_GetSlotList fails with a too-small buffer and
       the round is reported. */
    CK_ULONG count = 4;
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE key = 0;
    CK_MECHANISM mech = {CKM_SHA256_RSA_PKCS, NULL, 0};
    unsigned char sig[512];
    CK_ULONG sigLen = sizeof sig;
    CK_RV rv = g_p11->C_GetSlotList(CK_TRUE, slots, &count);
    /* When the call succeeds but finds no token, the reported code is count, i.e. 0. */
    if (rv != CKR_OK || count == 0) return report(s, round, "C_GetSlotList", rv ? rv : count);
    rv = g_p11->C_OpenSession(slots[0], CKF_SERIAL_SESSION, NULL, NULL, &session);
    if (rv != CKR_OK) return report(s, round, "C_OpenSession", rv);
    rv = g_p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR)g_pin, strlen(g_pin));
    const char* what = "C_Login";
    /* The comma expressions set what before each call, so report names the step that failed. */
    if (rv == CKR_OK && (what = "C_FindObjects", rv = findKey(session, &key)) == CKR_OK &&
        (what = "C_SignInit", rv = g_p11->C_SignInit(session, &mech, key)) == CKR_OK)
        what = "C_Sign", rv = g_p11->C_Sign(session, g_msg, g_msgLen, sig, &sigLen);
    if (rv != CKR_OK)
        report(s, round, what, rv);
    else if (!signatureValid(sig, sigLen))
        report(s, round, "PKCS#11 signature check", 0);
    else
        ++s->good;
    (void)g_p11->C_Logout(session);
    (void)g_p11->C_CloseSession(session);
}

/* In threads mode each thread updates only its own side, so the two structs are never shared. */
static struct side g_skfSide = {"SKF", 0, 0, 0};
static struct side g_p11Side = {"PKCS#11", 0, 0, 0};

static void* skfThread(void* arg)
{
    for (int i = 0; i < g_skfSide.rounds; ++i) skfRound(&g_skfSide, i);
    return arg;
}

static void* p11Thread(void* arg)
{
    for (int i = 0; i < g_p11Side.rounds; ++i) p11Round(&g_p11Side, i);
    return arg;
}

static int loadInputs(const char* pubPath, const char* msgPath)
{
    FILE* f = fopen(pubPath, "r");
    g_pub = f ? PEM_read_PUBKEY(f, NULL, NULL, NULL) : NULL;
    if (f) fclose(f);
    f = fopen(msgPath, "rb");
    /* An empty or missing message gives g_msgLen 0, which fails the check below. */
    g_msgLen = f ? fread(g_msg, 1, sizeof g_msg, f) : 0;
    if (f) fclose(f);
    if (!g_pub || g_msgLen == 0) return 0;
    SHA256(g_msg, g_msgLen, g_hash);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 10) {
        fprintf(stderr, "usage: dual_sign_host alternate|threads|skf|p11 ROUNDS SKF_LIB P11_LIB "
                        "PIN CONTAINER LABEL PUBKEY MSG\n");
        return 2;
    }
    const char* mode = argv[1];
    /* A non-numeric ROUNDS gives 0: no round runs, good equals rounds for both sides, and the exit
       status is 0. */
    const int rounds = atoi(argv[2]);
    /* Any mode other than "p11" uses SKF and any other than "skf" uses PKCS#11; "alternate",
       "threads" and unknown text use both. */
    const int useSkf = strcmp(mode, "p11") != 0;
    const int useP11 = strcmp(mode, "skf") != 0;
    g_pin = argv[5];
    g_container = argv[6];
    g_label = argv[7];
    if (!loadInputs(argv[8], argv[9])) {
        fprintf(stderr, "dual_sign_host: cannot read %s or %s\n", argv[8], argv[9]);
        return 2;
    }
    /* g_skf must be set before skfOpen, because the SKF macro looks symbols up in it. */
    if (useSkf && !(g_skf = dlopen(argv[3], RTLD_NOW | RTLD_LOCAL))) {
        fprintf(stderr, "dual_sign_host: %s\n", dlerror());
        return 2;
    }
    /* Short-circuits: when SKF set-up fails, the PKCS#11 library is never initialised. */
    if ((useSkf && !skfOpen()) || (useP11 && !p11Open(argv[4]))) return 1;
    /* An unused side plans 0 rounds, so its 0 == 0 holds in the final comparison. */
    g_skfSide.rounds = useSkf ? rounds : 0;
    g_p11Side.rounds = useP11 ? rounds : 0;

    if (!strcmp(mode, "threads")) {
        pthread_t a, b;
        pthread_create(&a, NULL, skfThread, NULL);
        pthread_create(&b, NULL, p11Thread, NULL);
        pthread_join(a, NULL);
        pthread_join(b, NULL);
    } else {
        /* In every non-thread mode a round runs SKF first, then PKCS#11, on the same thread. */
        for (int i = 0; i < rounds; ++i) {
            if (useSkf) skfRound(&g_skfSide, i);
            if (useP11) p11Round(&g_p11Side, i);
        }
    }
    if (useSkf) {
        skfClose();
        printf("SKF signatures checked: %d of %d\n", g_skfSide.good, g_skfSide.rounds);
    }
    if (useP11) {
        g_p11->C_Finalize(NULL);
        printf("PKCS#11 signatures checked: %d of %d\n", g_p11Side.good, g_p11Side.rounds);
    }
    EVP_PKEY_free(g_pub);
    /* Exit status 0 only when each side's verified count equals its planned count. */
    return g_skfSide.good == g_skfSide.rounds && g_p11Side.good == g_p11Side.rounds ? 0 : 1;
}
