/* SPDX-License-Identifier: Apache-2.0 */
/* A host that uses the SKF library from two threads in the one way the
 * library allows: one thread waits for token events while another works.
 *
 *   skf_threads_host LIB CTL
 *
 * The worker thread, round after round, lists the tokens, connects
 * /dev/sg0, verifies the PIN in the pop-up program, makes an SM2 key pair
 * in a container of its own, signs a message, checks the signature with
 * OpenSSL, and deletes the container and disconnects. Meanwhile the main
 * thread removes and inserts the token at /dev/sg1 with CTL (tokemu-ctl),
 * each change once the waiting thread has reported the one before, until
 * the waiter has reported a removal and an arrival. The worker then ends
 * its round; once the waiter is in a new wait, the main thread cancels it
 * and joins it.
 *
 * Exit status 0 only when every round gave a valid signature, every event
 * named /dev/sg1, both kinds were reported, and the last wait ended with
 * SAR_FAIL after the cancel. */
#define SKF_HOST_NAME "skf_threads_host"
#include "skf_host.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define WORK_TOKEN "/dev/sg0"
#define MOVING_TOKEN "/dev/sg1"
#define MOVING_TOKEN_ID "1"
#define MAX_ROUNDS 40
#define MAX_CHANGES 40
/* Generous bounds: they only end a run that has already gone wrong. */
#define EVENT_WAIT_S 30
#define CANCEL_WAIT_S 10

extern char** environ;

static const char kMessage[] = "Pay 100.00 to account 6222 0000 1111 2222";

static const char* g_ctl;
/* The library's wait flag: the wait sets it when it begins. */
static unsigned char* g_waitFlag;

static struct {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int waitsBegun, waitsEnded;      /* waits of the waiting thread */
    int removals, arrivals, strange; /* events it reported */
    int events, lastEvent;
    int cancelSent, endedAfterCancel;
    ULONG lastResult; /* of the wait that ended without an event */
    int changesDone;  /* the main thread made its last token change */
    int rounds, goodRounds;
} g = {.lock = PTHREAD_MUTEX_INITIALIZER, .changed = PTHREAD_COND_INITIALIZER};

static void deadlineIn(struct timespec* at, int seconds)
{
    clock_gettime(CLOCK_REALTIME, at);
    at->tv_sec += seconds;
}

/* ---- The waiting thread --------------------------------------------------------- */

static void* waiter(void* unused)
{
    (void)unused;
    for (;;) {
        char name[64] = {0};
        ULONG length = sizeof name;
        ULONG event = 0;
        /* Cleared before the wait is counted as begun, the flag then tells
         * the main thread when the wait has begun. */
        __atomic_store_n(g_waitFlag, 0, __ATOMIC_SEQ_CST);
        pthread_mutex_lock(&g.lock);
        ++g.waitsBegun;
        pthread_mutex_unlock(&g.lock);
        const ULONG rv = CALL(SKF_WaitForDevEvent)(name, &length, &event);
        pthread_mutex_lock(&g.lock);
        ++g.waitsEnded;
        if (rv == SAR_OK && (event == 1 || event == 2) && strcmp(name, MOVING_TOKEN) == 0 &&
            length == sizeof MOVING_TOKEN) {
            if (event == 1)
                ++g.arrivals;
            else
                ++g.removals;
            ++g.events;
            g.lastEvent = (int)event;
            printf("event %lu: %s\n", (unsigned long)event, name);
        } else if (rv == SAR_OK) {
            ++g.strange;
            fprintf(stderr, SKF_HOST_NAME ": unexpected event %lu, name \"%s\", length %lu\n",
                    (unsigned long)event, name, (unsigned long)length);
        } else {
            g.lastResult = rv;
            g.endedAfterCancel = g.cancelSent;
        }
        pthread_cond_broadcast(&g.changed);
        pthread_mutex_unlock(&g.lock);
        if (rv != SAR_OK) return NULL;
    }
}

/* True once a wait that began after the last recorded event is running
 * (so no token change is left for it to find). */
static int waitBegunAfter(int endedBefore)
{
    pthread_mutex_lock(&g.lock);
    const int begun = g.waitsBegun;
    const int idle = begun == g.waitsEnded + 1 && begun > endedBefore;
    pthread_mutex_unlock(&g.lock);
    if (!idle || __atomic_load_n(g_waitFlag, __ATOMIC_SEQ_CST) != 1) return 0;
    pthread_mutex_lock(&g.lock);
    const int still = g.waitsBegun == begun && g.waitsEnded == begun - 1;
    pthread_mutex_unlock(&g.lock);
    return still;
}

static int awaitWaitBegunAfter(int endedBefore)
{
    for (int i = 0; i < EVENT_WAIT_S * 200; ++i) {
        if (waitBegunAfter(endedBefore)) return 1;
        usleep(5000);
    }
    fprintf(stderr, SKF_HOST_NAME ": no wait began\n");
    return 0;
}

/* ---- The working thread --------------------------------------------------------- */

static int signatureValid(const ECCPUBLICKEYBLOB* pub, const ECCSIGNATUREBLOB* sig)
{
    BYTE pubDer[128], sigDer[80];
    const BYTE* p = pubDer;
    EVP_PKEY* key = d2i_PUBKEY(NULL, &p, (long)sm2PublicDer(pub, pubDer));
    const size_t sigLen = sm2SignatureDer(sig, sigDer);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* ctx = key ? EVP_PKEY_CTX_new(key, NULL) : NULL;
    int ok = 0;
    if (md && ctx && EVP_PKEY_CTX_set1_id(ctx, "1234567812345678", 16) == 1) {
        EVP_MD_CTX_set_pkey_ctx(md, ctx);
        ok = EVP_DigestVerifyInit(md, NULL, EVP_sm3(), NULL, key) == 1 &&
             EVP_DigestVerify(md, sigDer, sigLen, (const BYTE*)kMessage, strlen(kMessage)) == 1;
    }
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

static int listed(const char* list, ULONG size, const char* name)
{
    for (ULONG at = 0; at < size && list[at]; at += (ULONG)strlen(list + at) + 1)
        if (strcmp(list + at, name) == 0) return 1;
    return 0;
}

/* One round; 1 when its signature was valid. */
static int workRound(int round)
{
    char names[256] = {0};
    ULONG size = sizeof names;
    char container[32];
    char unused[] = "unused";
    ULONG tries = 0;
    DEVHANDLE dev = NULL;
    HAPPLICATION app = NULL;
    HCONTAINER ctn = NULL;
    ECCPUBLICKEYBLOB pub;
    ECCSIGNATUREBLOB sig;
    snprintf(container, sizeof container, "threads-%d", round);
    if (!check("SKF_EnumDev", CALL(SKF_EnumDev)(1, names, &size))) return 0;
    if (!listed(names, size, WORK_TOKEN)) {
        fprintf(stderr, SKF_HOST_NAME ": " WORK_TOKEN " not listed\n");
        return 0;
    }
    if (!check("SKF_ConnectDev", CALL(SKF_ConnectDev)((LPSTR)WORK_TOKEN, &dev))) return 0;
    int ok = check("SKF_OpenApplication",
                   CALL(SKF_OpenApplication)(dev, (LPSTR)SKF_APP_NAME, &app)) &&
             check("SKF_VerifyPIN", CALL(SKF_VerifyPIN)(app, 1, unused, &tries)) &&
             check("SKF_CreateContainer", CALL(SKF_CreateContainer)(app, container, &ctn)) &&
             check("SKF_GenECCKeyPair", CALL(SKF_GenECCKeyPair)(ctn, SGD_SM2_1, &pub)) &&
             check("SKF_SM2SignDataEx", CALL(SKF_SM2SignDataEx)(ctn, (BYTE*)kMessage,
                                                               (ULONG)strlen(kMessage), &sig));
    if (ok && !signatureValid(&pub, &sig)) {
        fprintf(stderr, SKF_HOST_NAME ": round %d: the signature does not verify\n", round);
        ok = 0;
    }
    if (ctn) ok = check("SKF_CloseContainer", CALL(SKF_CloseContainer)(ctn)) && ok;
    if (ctn) ok = check("SKF_DeleteContainer", CALL(SKF_DeleteContainer)(app, container)) && ok;
    if (app) ok = check("SKF_CloseApplication", CALL(SKF_CloseApplication)(app)) && ok;
    return check("SKF_DisConnectDev", CALL(SKF_DisConnectDev)(dev)) && ok;
}

static void* worker(void* unused)
{
    (void)unused;
    for (int round = 1; round <= MAX_ROUNDS; ++round) {
        const int good = workRound(round);
        pthread_mutex_lock(&g.lock);
        g.rounds = round;
        g.goodRounds += good;
        const int last = g.changesDone || !good;
        pthread_mutex_unlock(&g.lock);
        if (last) break;
    }
    return NULL;
}

/* ---- The main thread: token changes, then the cancel ------------------------------- */

static int tokenControl(const char* action)
{
    char* argv[] = {(char*)g_ctl, (char*)action, (char*)MOVING_TOKEN_ID, NULL};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const int rc = posix_spawn(&pid, g_ctl, &quiet, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        fprintf(stderr, SKF_HOST_NAME ": tokemu-ctl %s failed\n", action);
        return 0;
    }
    return 1;
}

/* Changes the token at /dev/sg1 until the waiter has reported one removal
 * and one arrival, each change once the waiter has reported the one before
 * (or, when a change fell between two waits, after a while). The number of
 * waits ended by the last reported event, or -1. */
static int changeTokens(void)
{
    int present = 1;
    for (int change = 0; change < MAX_CHANGES; ++change) {
        usleep(300000); /* the worker gets on between changes */
        pthread_mutex_lock(&g.lock);
        const int before = g.events;
        pthread_mutex_unlock(&g.lock);
        if (!tokenControl(present ? "remove" : "insert")) return -1;
        present = !present;
        const int wanted = present ? 1 : 2;
        struct timespec until;
        deadlineIn(&until, EVENT_WAIT_S);
        pthread_mutex_lock(&g.lock);
        while (!(g.events > before && g.lastEvent == wanted) &&
               pthread_cond_timedwait(&g.changed, &g.lock, &until) == 0) {
        }
        const int seen = g.events > before && g.lastEvent == wanted;
        const int done = seen && g.removals > 0 && g.arrivals > 0;
        const int ended = g.waitsEnded;
        if (done) g.changesDone = 1;
        pthread_mutex_unlock(&g.lock);
        if (done) return ended;
    }
    fprintf(stderr, SKF_HOST_NAME ": the waiter did not report both kinds of event\n");
    return -1;
}

/* Cancels the running wait and joins the waiter; 1 when the wait ended,
 * after the cancel, within the bound. */
static int cancelAndJoin(pthread_t thread)
{
    struct timespec until;
    pthread_mutex_lock(&g.lock);
    g.cancelSent = 1;
    pthread_mutex_unlock(&g.lock);
    const int cancelled = check("SKF_CancelWaitForDevEvent", CALL(SKF_CancelWaitForDevEvent)());
    deadlineIn(&until, CANCEL_WAIT_S);
    pthread_mutex_lock(&g.lock);
    while (g.waitsEnded < g.waitsBegun &&
           pthread_cond_timedwait(&g.changed, &g.lock, &until) == 0) {
    }
    int ended = g.waitsEnded == g.waitsBegun;
    pthread_mutex_unlock(&g.lock);
    if (!ended) fprintf(stderr, SKF_HOST_NAME ": the wait did not end after the cancel\n");
    /* Whatever happened, the waiter must end for the host to end. */
    for (int i = 0; i < 1000; ++i) {
        pthread_mutex_lock(&g.lock);
        const int over = g.waitsEnded == g.waitsBegun && g.lastResult != 0;
        pthread_mutex_unlock(&g.lock);
        if (over) break;
        CALL(SKF_CancelWaitForDevEvent)();
        usleep(10000);
    }
    pthread_join(thread, NULL);
    return cancelled && ended;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: skf_threads_host LIB CTL\n");
        return 2;
    }
    g_ctl = argv[2];
    g_lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!g_lib) {
        fprintf(stderr, SKF_HOST_NAME ": %s\n", dlerror());
        return 3;
    }
    g_waitFlag = (unsigned char*)skfSymbol("g_bWaitEvent");

    pthread_t waitThread, workThread;
    if (pthread_create(&waitThread, NULL, waiter, NULL) != 0) return 3;
    int ok = awaitWaitBegunAfter(0);
    if (pthread_create(&workThread, NULL, worker, NULL) != 0) return 3;
    const int endedByLastEvent = ok ? changeTokens() : -1;
    if (endedByLastEvent < 0) {
        ok = 0;
        pthread_mutex_lock(&g.lock);
        g.changesDone = 1;
        pthread_mutex_unlock(&g.lock);
    }
    pthread_join(workThread, NULL);
    if (ok) ok = awaitWaitBegunAfter(endedByLastEvent);
    ok = cancelAndJoin(waitThread) && ok;

    printf("rounds %d (signatures valid %d), removals %d, arrivals %d, other events %d, "
           "last wait 0x%08lX%s\n",
           g.rounds, g.goodRounds, g.removals, g.arrivals, g.strange,
           (unsigned long)g.lastResult, g.endedAfterCancel ? " after the cancel" : "");
    ok = ok && g.rounds > 0 && g.goodRounds == g.rounds && g.removals > 0 && g.arrivals > 0 &&
         g.strange == 0 && g.lastResult == SAR_FAIL && g.endedAfterCancel;
    dlclose(g_lib);
    return ok ? 0 : 1;
}
