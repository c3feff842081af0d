// SPDX-License-Identifier: Apache-2.0
// Emulated token: key-pair slots 0x81..0x88: generation (RSA-1024 D1,
// RSA-2048 D2, SM2 D3), public-key reads, the SM2 exchange-key import and
// clearing an object.
#include "sim/card/Apdu.h"
#include "sim/card/Card.h"

#include <algorithm>
#include <mutex>

namespace tokemu {

namespace {

// Manages the key-pair slots. generateKey fills a slot with a fresh SM2 key or a pooled RSA key,
// importKey unwraps an enveloped SM2 key with another slot's SM2 private key, and clearContent
// empties a slot or erases a secret object. slotOf creates the slots_ entry on demand, while
// keySlot and secretValue only look up, so reads never add entries. objectInfo and readPublicKey
// report what a slot holds, and readPublicKey also serves pinKey_ as object 0x62.
constexpr std::uint8_t kRsa1024 = 0xD1;
constexpr std::uint8_t kRsa2048 = 0xD2;
constexpr std::uint8_t kSm2 = 0xD3;
constexpr std::size_t kPoolSize = 3;

bool isKeySlot(unsigned id) { return id >= 0x81 && id <= 0x88; }
bool isSecret(unsigned id) { return id >= 0xA1 && id <= 0xA9; }

// RSA generation is slow next to everything else: keys come round-robin
// from a small pool per size, made once per process.
RsaKey pooledRsa(unsigned bits)
{
    static std::mutex lock;
    static std::map<unsigned, std::vector<Bytes>> pool;
    static std::map<unsigned, std::size_t> next;
    // The statics are shared by every Card in the process, so one mutex guards the pool and the
    // round-robin indices.
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Bytes>& keys = pool[bits];
    std::size_t& i = next[bits];
    // The first three calls for a size each generate a key, and after that keys repeat: call 4
    // returns the same key as call 1, so different slots can hold identical RSA keys.
    if (keys.size() < kPoolSize) keys.push_back(RsaKey::generate(bits).toDer());
    const Bytes& der = keys[i++ % keys.size()];
    return RsaKey::fromDer(der);
}

// There is no bounds check here; callers read only within sizes they have already checked.
std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
           (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t n)
{
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

}  // namespace

// std::map::operator[] inserts an empty slot for a valid id that has none yet; any other id gives
// null.
KeySlot* Card::slotOf(std::uint8_t id) { return isKeySlot(id) ? &slots_[id] : nullptr; }

const KeySlot* Card::keySlot(std::uint8_t id) const
{
    auto it = slots_.find(id);
    return it == slots_.end() ? nullptr : &it->second;
}

const Bytes* Card::secretValue(std::uint8_t id) const
{
    auto it = secrets_.find(id);
    return it == secrets_.end() ? nullptr : &it->second;
}

Bytes Card::generateKey(const Apdu& a)
{
    KeySlot* slot = slotOf(a.p2);
    // P2 names the slot to fill.
    if (a.p1 != 0x00 || !slot) return sw(0x6A88);
    if (a.data.size() != 1) return sw(0x6700);
    if (!pinOk()) return sw(0x6982);
    // With opt_.keyGenNeedsChangedPin set, generation is refused while the user PIN is still the
    // default.
    if (opt_.keyGenNeedsChangedPin && defaultPinFlag_) return sw(0x6A86);
    const std::uint8_t alg = a.data[0];
    if (alg != kRsa1024 && alg != kRsa2048 && alg != kSm2) return sw(0x6A80);
    // A configured failure status is returned only after every check passes, and the slot is left
    // unchanged.
    if (opt_.keyGenStatus != 0x9000) return sw(opt_.keyGenStatus);
    KeySlot fresh;
    fresh.alg = alg;
    if (alg == kSm2) fresh.sm2 = Sm2Key::generate();
    if (alg != kSm2) fresh.rsa = pooledRsa(alg == kRsa1024 ? 1024 : 2048);
    // The new key is built aside and moved in only when it is present, so a failed generation
    // keeps the old key.
    if (!fresh.present()) return sw(0x6581);  // memory failure
    *slot = std::move(fresh);
    return sw(0x9000);
}

Bytes Card::objectInfo(const Apdu& a)
{
    static const std::uint8_t soAlgs[9] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x21, 0x22, 0x23};
    if (isKeySlot(a.p2)) {
        const KeySlot* slot = keySlot(a.p2);
        // A slot that was never used reports 0xD1. The answer is the algorithm followed by the
        // attribute and certificate file ids split into bytes: P2 0x83 gives 0x0A 0x83 0x0C 0x83.
        // clearContent keeps alg, so a cleared slot still reports its last algorithm.
        const std::uint8_t alg = slot ? slot->alg : kRsa1024;
        return withSw({alg, 0x0A, a.p2, 0x0C, a.p2}, 0x9000);
    }
    if (isSecret(a.p2)) return withSw({soAlgs[a.p2 - 0xA1]}, 0x9000);
    return sw(0x6A88);
}

Bytes Card::readPublicKey(const Apdu& a)
{
    if (a.p1 != 0x02) return sw(0x6A86);
    if (a.p2 == 0x62) {
        if (opt_.noPinKey) return sw(0x6D00);
        Bytes n = pinKey_.modulus();
        // The modulus goes out least significant byte first, followed by a fixed four-byte
        // trailer.
        std::reverse(n.begin(), n.end());
        n.insert(n.end(), {0x00, 0x01, 0x00, 0x01});
        return withSw(n, 0x9000);
    }
    const KeySlot* slot = keySlot(a.p2);
    if (!isKeySlot(a.p2) || !slot || !slot->present()) return sw(0x6A88);
    // As in generateKey, a configured status overrides the answer, and only for a slot that holds
    // a key.
    if (opt_.publicKeyReadStatus != 0x9000) return sw(opt_.publicKeyReadStatus);
    if (slot->sm2.valid()) return withSw(slot->sm2.publicXY(), 0x9000);
    Bytes n = slot->rsa.modulus();
    std::reverse(n.begin(), n.end());
    n.insert(n.end(), {0x00, 0x01, 0x00, 0x01});
    return withSw(n, 0x9000);
}

// The SM2 exchange key pair, enveloped for the signing key of slot P1:
// version, algorithm, bits, the SM4-encrypted private key, the public key
// and the SM2 ciphertext of the SM4 key; stored in slot P2.
Bytes Card::importKey(const Apdu& a)
{
    const Bytes& b = a.data;
    // Layout by offset: a big-endian word at 4 that must be 35, 64 encrypted bytes at 12, the
    // 64-byte public key at 80, 96 ciphertext bytes at 144, and at 240 the length of the
    // ciphertext tail that starts at 244. A 16-byte tail makes the data 260 bytes. A word of 33 or
    // 34 gives 0x6A81, and any other value gives 0x6D00.
    if (b.size() < 244 || be32(b, 4) < 33 || be32(b, 4) > 35) return sw(0x6D00);
    if (be32(b, 4) != 35) return sw(0x6A81);
    if (b.size() != 244 + std::size_t(be32(b, 240))) return sw(0x6700);
    const KeySlot* signer = keySlot(a.p1);
    KeySlot* target = slotOf(a.p2);
    if (!signer || !signer->sm2.hasPrivate() || !target) return sw(0x6A88);
    if (!pinOk()) return sw(0x6982);
    // The two ciphertext pieces are joined into one SM2 ciphertext before decryption.
    Bytes cipher = slice(b, 144, 96);
    const Bytes c2 = slice(b, 244, be32(b, 240));
    cipher.insert(cipher.end(), c2.begin(), c2.end());
    Bytes key, plain;
    if (!signer->sm2.decrypt(cipher, key) || key.size() != 16 ||
        !blockCipher("SM4-ECB", key, {}, slice(b, 12, 64), false, plain)) {
        return sw(0x6A80);
    }
    // The private scalar is the second 32 bytes of the 64 decrypted; it must reproduce the public
    // key sent at offset 80, or the target slot is left alone.
    Sm2Key k = Sm2Key::fromPrivate(slice(plain, 32, 32));
    std::fill(plain.begin(), plain.end(), 0);
    if (!k.valid() || k.publicXY() != slice(b, 80, 64)) return sw(0x6A80);
    // Any RSA key in the target is dropped, so the slot holds only the imported SM2 key.
    target->alg = kSm2;
    target->rsa = RsaKey();
    target->sm2 = std::move(k);
    return sw(0x9000);
}

Bytes Card::clearContent(const Apdu& a)
{
    if (a.data.size() != 1) return sw(0x6700);
    const std::uint8_t id = a.data[0];
    if (!isKeySlot(id) && !isSecret(id)) return sw(0x6A88);
    if (!pinOk()) return sw(0x6982);
    // Erasing a secret that was never loaded is not an error. For key slots only the keys are
    // reset, and alg stays.
    if (isSecret(id)) secrets_.erase(id);
    if (isKeySlot(id)) {
        KeySlot& slot = slots_[id];
        slot.rsa = RsaKey();
        slot.sm2 = Sm2Key();
    }
    return sw(0x9000);
}

}  // namespace tokemu
