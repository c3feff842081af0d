// SPDX-License-Identifier: Apache-2.0
// Utility layer: DES contexts. A mode picks up to three key schedules and a
// worker; the workers run ECB, CBC and the two MACs over whole blocks. The
// chaining value lives in the context, so it carries across calls.
#include <cstring>
#include <new>

#include "utility/crypto/des/des.h"
#include "utility/secure/secure_wipe.h"

namespace {

// Lets the block functions read and update the context's chaining value in place, as eight bytes.
unsigned char* ivBytes(DESContextStr* ctx) { return reinterpret_cast<unsigned char*>(ctx->iv); }

// XORs eight bytes of b into a; both must hold at least eight bytes.
void xor8(unsigned char* a, const unsigned char* b)
{
    for (int i = 0; i < 8; ++i) a[i] ^= b[i];
}

// Passes one block in place through the three schedules in order. The same code serves both
// directions, because tripleSchedules has already put the schedules in the right order for the
// direction.
void ede3(const DESContextStr* ctx, unsigned char* block)
{
    DES_Do1Block(ctx->ks0, block, block);
    DES_Do1Block(ctx->ks1, block, block);
    DES_Do1Block(ctx->ks2, block, block);
}

// The three schedules of triple DES: E(K1) D(K2) E(K3) to encrypt,
// D(K3) E(K2) D(K1) to decrypt.
void tripleSchedules(DESContextStr* ctx, const unsigned char* k1, const unsigned char* k2,
                     const unsigned char* k3, bool encrypt)
{
    if (encrypt) {
        DES_MakeSchedule(ctx->ks0, k1, DES_DIR_ENCRYPT);
        DES_MakeSchedule(ctx->ks1, k2, DES_DIR_DECRYPT);
        DES_MakeSchedule(ctx->ks2, k3, DES_DIR_ENCRYPT);
    } else {
        DES_MakeSchedule(ctx->ks0, k3, DES_DIR_DECRYPT);
        DES_MakeSchedule(ctx->ks1, k2, DES_DIR_ENCRYPT);
        DES_MakeSchedule(ctx->ks2, k1, DES_DIR_DECRYPT);
    }
}

// Shared body of DES_Encrypt and DES_Decrypt. It returns -1 before touching anything when the
// context's direction differs from the call's, when inLen is not whole blocks or exceeds
// maxOutLen, or when a non-empty input lacks a buffer. Example: inLen 20 fails because 20 % 8 is
// 4. Otherwise all of in goes to the bound worker.
int run(DESContextStr* ctx, DESDirection want, unsigned char* out, unsigned int* outLen,
        unsigned int maxOutLen, const unsigned char* in, unsigned int inLen)
{
    if (ctx == nullptr || ctx->worker == nullptr || ctx->direction != want || inLen % 8 != 0 ||
        maxOutLen < inLen || (inLen != 0 && (in == nullptr || out == nullptr)))
        return -1;
    ctx->worker(ctx, out, in, inLen);
    // outLen is optional; when it is given it receives inLen.
    if (outLen != nullptr) *outLen = inLen;
    return 0;
}

}  // namespace

// Modes 0 to 9: 0 and 1 are single DES ECB and CBC, 2 and 3 are three-key triple DES ECB and CBC
// reading 24 key bytes, 4 and 5 are two-key triple DES with K3 = K1 reading 16, 6 and 7 are the
// single-key MAC, and 8 and 9 are the two-key MAC. The length arguments are ignored, so key must
// hold as many bytes as its mode reads. A -1 return leaves the context unchanged.
int DES_InitContext(DESContextStr* ctx, const unsigned char* key, unsigned int,
                    const unsigned char* iv, int mode, unsigned int encrypt, unsigned int)
{
    // ECB modes 0, 2 and 4 carry no chain. Every other mode, the MACs included, starts its chain
    // from eight caller IV bytes.
    const bool needsIv = mode != 0 && mode != 2 && mode != 4;
    if (ctx == nullptr || key == nullptr || mode < 0 || mode > 9 || (needsIv && iv == nullptr))
        return -1;
    // The MAC schedules do not depend on this flag, but run() still accepts only calls in the
    // stored direction.
    const bool enc = encrypt != 0;
    ctx->direction = enc ? DES_DIR_ENCRYPT : DES_DIR_DECRYPT;
    const DESDirection dir = ctx->direction;
    const unsigned char* k1 = key;
    const unsigned char* k2 = key + 8;
    switch (mode) {
    case 0:
    case 1:
        DES_MakeSchedule(ctx->ks0, k1, dir);
        ctx->worker = mode == 0 ? DES_ECB : (enc ? DES_CBCEn : DES_CBCDe);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        // Modes 2 and 3 read K3 at key+16, while modes 4 and 5 reuse K1 as K3. Example: mode 5
        // with encrypt 1 gives E(K1) D(K2) E(K1) and the EDE3 CBC encrypt worker.
        tripleSchedules(ctx, k1, k2, mode <= 3 ? key + 16 : k1, enc);
        // The even modes 2 and 4 are ECB; the odd modes 3 and 5 are CBC.
        ctx->worker = mode % 2 == 0 ? DES_EDE3_ECB : (enc ? DES_EDE3CBCEn : DES_EDE3CBCDe);
        break;
    case 6:
    case 7:
        // Both single-key MAC modes chain under an encrypt schedule of K1 alone.
        DES_MakeSchedule(ctx->ks0, k1, DES_DIR_ENCRYPT);
        ctx->worker = DES_MAC8;
        break;
    default:  // 8, 9
        // ks0 chains every block under K1. The other two schedules touch only the final chaining
        // value, in DES2_MAC8.
        DES_MakeSchedule(ctx->ks0, k1, DES_DIR_ENCRYPT);
        DES_MakeSchedule(ctx->ks1, k2, DES_DIR_DECRYPT);
        DES_MakeSchedule(ctx->ks2, k1, DES_DIR_ENCRYPT);
        ctx->worker = DES2_MAC8;
        break;
    }
    // Only chaining modes copy the IV; in the ECB modes ctx->iv keeps whatever it held.
    if (needsIv) std::memcpy(ctx->iv, iv, 8);
    return 0;
}

// Allocates a value-initialised context without throwing. It returns null when allocation fails or
// when init refuses the arguments, and in that case it destroys the half-made context first.
DESContextStr* DES_CreateContext(const unsigned char* key, const unsigned char* iv, int mode,
                                 bool encrypt)
{
    DESContextStr* ctx = new (std::nothrow) DESContextStr();
    if (ctx == nullptr) return nullptr;
    if (DES_InitContext(ctx, key, 0, iv, mode, encrypt ? 1 : 0, 0) != 0) {
        DES_DestroyContext(ctx, true);
        return nullptr;
    }
    return ctx;
}

// Wipes the whole context, schedules and chain included, before freeing it. A null context is
// ignored, and the flag is unused.
void DES_DestroyContext(DESContextStr* ctx, bool)
{
    if (ctx == nullptr) return;
    tok::secure_wipe(ctx, sizeof *ctx);
    delete ctx;
}

int DES_Encrypt(DESContextStr* ctx, unsigned char* out, unsigned int* outLen,
                unsigned int maxOutLen, const unsigned char* in, unsigned int inLen)
{
    return run(ctx, DES_DIR_ENCRYPT, out, outLen, maxOutLen, in, inLen);
}

int DES_Decrypt(DESContextStr* ctx, unsigned char* out, unsigned int* outLen,
                unsigned int maxOutLen, const unsigned char* in, unsigned int inLen)
{
    return run(ctx, DES_DIR_DECRYPT, out, outLen, maxOutLen, in, inLen);
}

// ECB: each eight-byte block goes through the single schedule on its own; no chain is read or
// kept.
void DES_ECB(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len)
{
    for (unsigned int i = 0; i < len; i += 8) DES_Do1Block(ctx->ks0, in + i, out + i);
}

void DES_EDE3_ECB(DESContextStr* ctx, unsigned char* out, const unsigned char* in,
                  unsigned int len)
{
    for (unsigned int i = 0; i < len; i += 8) {
        // Copying first lets the three passes run in place in out, so in and out may be one
        // buffer.
        std::memmove(out + i, in + i, 8);
        ede3(ctx, out + i);
    }
}

// CBC encrypt: the chain becomes E(chain XOR plaintext), which is also the ciphertext block. After
// the call ctx->iv holds the last ciphertext block, so a later call continues the same chain.
void DES_CBCEn(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len)
{
    unsigned char* iv = ivBytes(ctx);
    for (unsigned int i = 0; i < len; i += 8) {
        xor8(iv, in + i);
        DES_Do1Block(ctx->ks0, iv, iv);
        std::memcpy(out + i, iv, 8);
    }
}

void DES_EDE3CBCEn(DESContextStr* ctx, unsigned char* out, const unsigned char* in,
                   unsigned int len)
{
    unsigned char* iv = ivBytes(ctx);
    for (unsigned int i = 0; i < len; i += 8) {
        xor8(iv, in + i);
        ede3(ctx, iv);
        std::memcpy(out + i, iv, 8);
    }
}

// CBC decrypt: plaintext is D(ciphertext) XOR chain, and the chain then becomes that ciphertext
// block.
void DES_CBCDe(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len)
{
    unsigned char* iv = ivBytes(ctx);
    for (unsigned int i = 0; i < len; i += 8) {
        unsigned char next[8], block[8];
        std::memcpy(next, in + i, 8);  // saved first: in and out may be one buffer
        DES_Do1Block(ctx->ks0, next, block);
        xor8(block, iv);
        std::memcpy(out + i, block, 8);
        std::memcpy(iv, next, 8);
    }
}

void DES_EDE3CBCDe(DESContextStr* ctx, unsigned char* out, const unsigned char* in,
                   unsigned int len)
{
    unsigned char* iv = ivBytes(ctx);
    for (unsigned int i = 0; i < len; i += 8) {
        unsigned char next[8], block[8];
        std::memcpy(next, in + i, 8);
        // ede3 overwrites its buffer, so the saved ciphertext is first copied to a second buffer;
        // next must stay intact to become the chain.
        std::memcpy(block, next, 8);
        ede3(ctx, block);
        xor8(block, iv);
        std::memcpy(out + i, block, 8);
        std::memcpy(iv, next, 8);
    }
}

// CBC-MAC: chains every block as CBC encryption does, but writes no ciphertext; only the final
// eight-byte chain value goes to out. The chain stays in the context, so a message can be fed over
// several calls, each writing the running value.
void DES_MAC8(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len)
{
    unsigned char* iv = ivBytes(ctx);
    for (unsigned int i = 0; i < len; i += 8) {
        xor8(iv, in + i);
        DES_Do1Block(ctx->ks0, iv, iv);
    }
    std::memcpy(out, iv, 8);
}

// Works as DES_MAC8, but the final chain value also passes D(K2) and then E(K1) before it is
// written, so only the last block sees K2.
void DES2_MAC8(DESContextStr* ctx, unsigned char* out, const unsigned char* in, unsigned int len)
{
    unsigned char* iv = ivBytes(ctx);
    for (unsigned int i = 0; i < len; i += 8) {
        xor8(iv, in + i);
        DES_Do1Block(ctx->ks0, iv, iv);
    }
    DES_Do1Block(ctx->ks1, iv, iv);  // final block: decrypt with K2, encrypt with K1
    DES_Do1Block(ctx->ks2, iv, iv);
    std::memcpy(out, iv, 8);
}
