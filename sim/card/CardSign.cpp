// SPDX-License-Identifier: Apache-2.0
// Emulated token: signatures of the key slots (RSA PKCS#1 v1.5 over a
// digest the host made, SM2 over e), RSA signature opening, SM2 checks and
// Z, screen-confirmed signing and the on-card PKCS#10 request.
#include "sim/card/Apdu.h"
#include "sim/card/Card.h"

#include <algorithm>

namespace tokemu {

namespace {

// Answers the 80 2A signing family against the environment set by 80 22. sign takes a digest made
// by the host, while tradePiece collects text over several commands and tradeSignature hashes it
// on the card, after a button press unless configured otherwise. Both paths use rsaSign for RSA
// slots and SM3 with SM2 for SM2 slots. verifySignature either checks an SM2 signature against the
// digest held in env_.data or returns an RSA signature opened with the public key. computeZ and
// pkcs10 leave the environment in place.
constexpr std::uint8_t kSm3 = 0xE7;

struct HashAlg {
    std::uint8_t id;
    const char* name;  // OpenSSL digest name; null: MD5 || SHA-1
    std::size_t length;
    Bytes digestInfo;
};

// Hash ids that the environment's algorithm byte selects, each with its digest length and the
// bytes placed before the digest in the block. 0xE6 has no such bytes.
const HashAlg kHashes[] = {
    {0xE0, "MD5", 16, {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                       0x02, 0x05, 0x05, 0x00, 0x04, 0x10}},
    {0xE1, "SHA1", 20, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05,
                        0x00, 0x04, 0x14}},
    {0xE2, "SHA256", 32, {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                          0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20}},
    {0xE3, "SHA512", 64, {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                          0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40}},
    {0xE4, "SHA384", 48, {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                          0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30}},
    {0xE6, nullptr, 36, {}},
};

const HashAlg* hashOf(std::uint8_t id)
{
    for (const HashAlg& h : kHashes)
        if (h.id == id) return &h;
    return nullptr;
}

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

// PKCS#1 v1.5 signature of a digest, answered least significant byte first.
Bytes rsaSign(const RsaKey& key, const HashAlg& h, const Bytes& digestBytes)
{
    // The host's digest must match the chosen length, for example 32 bytes for 0xE2.
    if (digestBytes.size() != h.length) return sw(0x6700);
    const std::size_t k = key.sizeBytes();
    Bytes em = {0x00, 0x01};
    // Filler makes the block exactly one modulus long: for a 2048-bit key and 0xE2 that is 256 - 3
    // - 19 - 32 = 202 bytes of 0xFF.
    em.insert(em.end(), k - 3 - h.digestInfo.size() - h.length, 0xFF);
    em.push_back(0x00);
    em.insert(em.end(), h.digestInfo.begin(), h.digestInfo.end());
    em.insert(em.end(), digestBytes.begin(), digestBytes.end());
    Bytes s;
    if (!key.rawPrivate(em, s)) return sw(0x6A80);
    return withSw(reversed(s), 0x9000);
}

Bytes hashText(const HashAlg& h, const Bytes& text)
{
    // The combined hash is MD5 followed by SHA-1, 16 + 20 = 36 bytes, which matches the length
    // listed in kHashes.
    if (h.name) return digest(h.name, text);
    Bytes out = digest("MD5", text);
    const Bytes sha1 = digest("SHA1", text);
    out.insert(out.end(), sha1.begin(), sha1.end());
    return out;
}

}  // namespace

Bytes Card::sign(const Apdu& a)
{
    if (env_.kind != SecurityEnv::Sign) return sw(0x6985);
    const KeySlot* slot = keySlot(env_.id);
    if (!slot || !slot->present()) return sw(0x6A88);
    if (!pinOk()) return sw(0x6982);
    if (slot->sm2.valid()) {
        // SM2 slots sign only with algorithm 0xE7 and a 32-byte e; RSA slots take any algorithm
        // listed in kHashes.
        if (env_.alg != kSm3) return sw(0x6A80);
        if (a.data.size() != 32) return sw(0x6700);
        const Bytes rs = slot->sm2.signDigest(a.data);
        return rs.empty() ? sw(0x6A80) : withSw(rs, 0x9000);
    }
    const HashAlg* h = hashOf(env_.alg);
    return h ? rsaSign(slot->rsa, *h, a.data) : sw(0x6A80);
}

Bytes Card::verifySignature(const Apdu& a)
{
    const KeySlot* slot = keySlot(env_.id);
    if (env_.kind != SecurityEnv::VerifyRsa && env_.kind != SecurityEnv::VerifySm2) {
        return sw(0x6985);
    }
    if (!slot || !slot->present()) return sw(0x6A88);
    if (env_.kind == SecurityEnv::VerifySm2) {
        if (!slot->sm2.valid()) return sw(0x6A80);
        if (a.data.size() != 64) return sw(0x6700);
        // The answer is only a status: 0x9000 when the 64-byte signature verifies against the
        // stored digest.
        return sw(slot->sm2.verifyDigest(env_.data, a.data) ? 0x9000 : 0x6A80);
    }
    if (!slot->rsa.valid()) return sw(0x6A80);
    if (a.data.size() != slot->rsa.sizeBytes()) return sw(0x6700);
    Bytes block;
    if (!slot->rsa.rawPublic(reversed(a.data), block)) return sw(0x6A80);
    // The answer is the block recovered with the public key, least significant byte first, with no
    // check of its contents.
    return withSw(reversed(block), 0x9000);
}

Bytes Card::computeZ(const Apdu& a)
{
    if (env_.kind != SecurityEnv::Z) return sw(0x6985);
    const KeySlot* slot = keySlot(env_.id);
    if (!slot || !slot->sm2.valid()) return sw(0x6A88);
    if (a.data.size() != 16) return sw(0x6700);
    // The 16-byte data is the user id that goes into Z together with the slot's public key.
    return withSw(sm2Z(a.data, slot->sm2.publicXY()), 0x9000);
}

Bytes Card::tradePiece(const Apdu& a)
{
    if (env_.kind != SecurityEnv::Trade) return sw(0x6985);
    // Text is appended before any other check. P2 0x9B stops after appending, while 0x9A appends
    // the last piece and signs.
    tradeText_.insert(tradeText_.end(), a.data.begin(), a.data.end());
    if (a.p2 == 0x9B) return sw(0x9000);
    const KeySlot* slot = keySlot(env_.id);
    if (!slot || !slot->present()) return sw(0x6A88);
    if (!pinOk()) return sw(0x6982);
    // A failure from here on keeps the collected text and the environment.
    if (opt_.tradeNeedsChangedPin && defaultPinFlag_) return sw(0x6985);
    const std::uint8_t id = env_.id, alg = env_.alg;
    const Bytes text = tradeText_;
    tradeText_.clear();
    // A completed trade resets the environment, so the next trade needs a new 80 22.
    env_ = SecurityEnv{};
    if (opt_.tradeWithoutButton) return tradeSignature(id, alg, text);
    // The lambda keeps copies of id, alg and text, and tradeSignature looks the slot up again when
    // the press is confirmed.
    return waitButton([this, id, alg, text] { return tradeSignature(id, alg, text); });
}

Bytes Card::tradeSignature(std::uint8_t id, std::uint8_t alg, const Bytes& text)
{
    const KeySlot* slot = keySlot(id);
    if (!slot || !slot->present()) return sw(0x6A88);
    if (slot->sm2.valid()) {
        if (alg != kSm3) return sw(0x6A80);
        // The configured trade user id feeds Z, and the value signed is SM3(Z || text).
        const Bytes id16(opt_.tradeUserId.begin(), opt_.tradeUserId.end());
        Bytes in = sm2Z(id16, slot->sm2.publicXY());
        in.insert(in.end(), text.begin(), text.end());
        const Bytes rs = slot->sm2.signDigest(digest("SM3", in));
        return rs.empty() ? sw(0x6A80) : withSw(rs, 0x9000);
    }
    const HashAlg* h = hashOf(alg);
    return h ? rsaSign(slot->rsa, *h, hashText(*h, text)) : sw(0x6A80);
}

Bytes Card::pkcs10()
{
    if (env_.kind != SecurityEnv::Pkcs10) return sw(0x6985);
    const KeySlot* slot = keySlot(env_.id);
    if (!slot || !slot->present()) return sw(0x6A88);
    if (!pinOk()) return sw(0x6982);
    const bool sm2 = slot->sm2.valid();
    // The request is built from the slot's key, with opt_.serial passed in as well.
    const Bytes csr = makeCsr(sm2 ? slot->sm2.evp() : slot->rsa.evp(), sm2, opt_.serial);
    return csr.empty() ? sw(0x6A80) : withSw(csr, 0x9000);
}

}  // namespace tokemu
