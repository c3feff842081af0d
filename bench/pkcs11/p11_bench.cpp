// SPDX-License-Identifier: Apache-2.0
// What the PKCS#11 layer adds over the token library: C_Initialize (the
// token opened, the device channel and the host PIN key pair made) beside
// T_EnumDevice and T_OpenDevice, and a login plus an RSA-2048 signature of
// a SHA-256 digest beside T_VerifyPin and T_Signature. Both sides run
// against the same emulated token in this binary.
#include "pkcs11/p11_types.h"
#include "sim/bus/Bus.h"
#include "sim/fixture/preload.h"
#include "tok_settings.h"
#include "token/api/T_interface.h"
#include "utility/crypto/facade/crypto_facade.h"

#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kAlgRsa2048 = 17;
constexpr int kAlgSha256 = 50;
const char kMessage[] = "Pay 100.00 to account 6222 0000 1234 5678";

// The emulated bus lives for the whole run: main creates it before any benchmark runs and resets
// it only after benchmark::Shutdown, so the token stays attached while every benchmark runs.
std::unique_ptr<tokemu::Bus> g_bus;

// Description passed to each T_OpenDevice call: the SCSI generic path /dev/sg0.
DeviceDescription sg0()
{
    DeviceDescription d;
    d._path = ByteArray("/dev/sg0");
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

// The settings' default user PIN; BM_LoginSign_P11 passes the same constant to C_Login as a plain
// string.
UKeyPin userPin()
{
    UKeyPin pin;
    pin = ByteArray(tok::settings::kDefaultUserPin);
    return pin;
}

/// An RSA-2048 key pair on the token; its token Handle id.
bool makeKey()
{
    Handle dev, key;
    UKeyPin pin = userPin();
    ContainerInfo container;
    // The && chain stops at the first nonzero status, so each step runs only after the open, PIN
    // check, container creation and free-object lookup before it have succeeded.
    bool ok = T_OpenDevice(sg0(), dev) == 0 && T_VerifyPin(dev, pin) == 0 &&
              T_CreateContainer(dev, ByteArray("bench"), container) == 0 &&
              T_GetIdleObject(dev, 3, key, pin) == 0 && T_GenKeyPair(dev, key, kAlgRsa2048, pin) == 0;
    // The container names the new key as its signing object of RSA type; because of the && below,
    // it is written back only when every earlier step succeeded, and the device is closed either
    // way.
    container._hSignObj = key;
    container._soType = ContainerInfo::SO_TYPE_RSA;
    ok = ok && T_UpdateContainerInfo(dev, container) == 0;
    (void)T_RealCloseDevice(dev);
    return ok;
}

void BM_Initialize_P11(benchmark::State& state)
{
    for (auto _ : state) {
        // Only C_Initialize is timed; C_Finalize runs with timing paused, so each iteration starts
        // from a finalized library.
        if (C_Initialize(nullptr) != CKR_OK) state.SkipWithError("C_Initialize");
        state.PauseTiming();
        C_Finalize(nullptr);
        state.ResumeTiming();
    }
}

void BM_Initialize_T(benchmark::State& state)
{
    for (auto _ : state) {
        // The token-library counterpart of C_Initialize: enumeration plus open are timed, and the
        // close is paused like C_Finalize above.
        ByteArrayBuffer list(DEVICE_LIST_CAPACITY);
        Handle dev;
        if (!T_EnumDevice(list) || T_OpenDevice(sg0(), dev) != 0) state.SkipWithError("open");
        state.PauseTiming();
        (void)T_RealCloseDevice(dev);
        state.ResumeTiming();
    }
}

void BM_LoginSign_P11(benchmark::State& state)
{
    // Setup outside timing: one login is made only to find a private key, then a logout, so each
    // timed iteration starts logged out.
    C_Initialize(nullptr);
    CK_SESSION_HANDLE h = 0;
    C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h);
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    // The template matches any object of class private key; at most one handle is asked for, and n
    // must come back as 1.
    CK_ATTRIBUTE tmpl = {CKA_CLASS, &cls, sizeof cls};
    CK_OBJECT_HANDLE key = 0;
    CK_ULONG n = 0;
    std::string pin = tok::settings::kDefaultUserPin;
    C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size());
    C_FindObjectsInit(h, &tmpl, 1);
    C_FindObjects(h, &key, 1, &n);
    C_FindObjectsFinal(h);
    C_Logout(h);
    if (n != 1) state.SkipWithError("no key");
    for (auto _ : state) {
        // Each iteration times login, SignInit and Sign. With CKM_SHA256_RSA_PKCS the mechanism
        // hashes the message itself, and 256 bytes holds one RSA-2048 signature (2048 / 8).
        CK_MECHANISM m = {CKM_SHA256_RSA_PKCS, nullptr, 0};
        unsigned char sig[256];
        CK_ULONG len = sizeof sig;
        if (C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()) != CKR_OK ||
            C_SignInit(h, &m, key) != CKR_OK ||
            C_Sign(h, (CK_BYTE_PTR)kMessage, sizeof kMessage - 1, sig, &len) != CKR_OK)
            state.SkipWithError("sign");
        state.PauseTiming();
        // The logout is paused so the next iteration's login is timed from a logged-out session
        // again.
        C_Logout(h);
        state.ResumeTiming();
    }
    C_Finalize(nullptr);
}

void BM_LoginSign_T(benchmark::State& state)
{
    Handle dev;
    // The device is opened once, outside timing, and closed after the loop.
    if (T_OpenDevice(sg0(), dev) != 0) state.SkipWithError("open");
    Handle keys[16];
    unsigned count = 16;
    // count is passed with the array's capacity of 16; a count of zero afterwards means there is
    // no key, and keys[0] is the one signed with.
    if (T_EnumObject(dev, 3, keys, count) != 0 || count == 0) state.SkipWithError("no key");
    for (auto _ : state) {
        UKeyPin pin = userPin();
        ByteArrayBuffer digest(32), sig(256);
        // Unlike the PKCS#11 side, the SHA-256 digest (32 bytes) is computed here on the host, and
        // only that digest goes to T_Signature; the PIN check, hash and signature are all timed.
        if (T_VerifyPin(dev, pin) != 0 ||
            CalcSha256(digest, ByteArray(kMessage)) != 0 ||
            T_Signature(dev, keys[0], kAlgSha256, pin, digest.toByteArray(), sig) != 0)
            state.SkipWithError("sign");
    }
    (void)T_RealCloseDevice(dev);
}

BENCHMARK(BM_Initialize_P11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_T)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginSign_P11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginSign_T)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!tokemu::underPreload()) tokemu::reexecUnderPreload(argv);
    prctl(PR_SET_TIMERSLACK, 1);  // the preload sleeps for the timer slack after each request
    g_bus = std::make_unique<tokemu::Bus>();
    tokemu::Placement where;
    tokemu::CardOptions card;
    card.buttonVerifyTries = 0;
    // The bus, the token and the signing key must all be ready before any benchmark runs;
    // otherwise the program exits with status 1 without running any benchmark.
    if (!g_bus->ok() || g_bus->addToken(where, card) < 0 || !makeKey()) {
        std::fprintf(stderr, "p11_bench: emulated token not ready\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bus.reset();
    return 0;
}
