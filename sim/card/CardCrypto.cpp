// SPDX-License-Identifier: Apache-2.0
// Emulated token: security environments (80 22), the 80 2A family's
// dispatch, public-key and private-key operations of the key slots, the
// secret objects' symmetric ciphers and the display settings.
#include "sim/card/Apdu.h"
#include "sim/card/Card.h"

#include <algorithm>

namespace tokemu {

namespace {

// Sets up a security environment with 80 22, then runs the 80 2A operation that matches it.
// setEnvironment checks P1:P2 and the data, and replaces env_ only on success; every 80 2A handler
// first checks env_'s kind, object id, algorithm and extra data. perform routes by P1:P2 to the
// handlers here and in CardSign. encipher serves key slots 0x81..0x88 with RSA or SM2 and hands
// secret objects 0xA1..0xA9 to symmetric, which gets a libcrypto cipher name and key from
// cipherFor. display sets charset_ or language_ and needs no environment.
bool isKeySlot(unsigned id) { return id >= 0x81 && id <= 0x88; }
bool isSecret(unsigned id) { return id >= 0xA1 && id <= 0xA9; }

// Gives the algorithm of secret objects 0xA1..0xA9 by position. The same values appear in CardPin
// and CardKeys and must stay in step with this table.
const std::uint8_t kSecretAlgs[9] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x21, 0x22, 0x23};

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

// Algorithms 0x01..0x03 run as DES-EDE3 with 8-byte blocks; all others use 16-byte blocks.
std::size_t blockSize(std::uint8_t alg) { return alg <= 0x03 ? 8 : 16; }

// The libcrypto cipher and key for a secret object. Single and two-key DES
// run as triple DES with repeated keys; SM1 and SSF33 are not available and
// use SM4 as a stand-in.
bool cipherFor(std::uint8_t alg, const Bytes& value, bool cbc, std::string& name, Bytes& key)
{
    const std::string mode = cbc ? "-CBC" : "-ECB";
    key = value;
    if (alg <= 0x03) {
        // An 8-byte key K becomes K|K and then K|K|K, and a 16-byte K1|K2 becomes K1|K2|K1, so an
        // accepted DES key always ends at 24 bytes.
        if (key.size() == 8) key.insert(key.end(), value.begin(), value.end());
        if (key.size() == 16) key.insert(key.end(), key.begin(), key.begin() + 8);
        name = "DES-EDE3" + mode;
        return key.size() == 24;
    }
    if (alg <= 0x06) {
        // The key size picks the variant: a 16-byte value gives AES-128-ECB or AES-128-CBC.
        name = "AES-" + std::to_string(key.size() * 8) + mode;
        return true;
    }
    name = "SM4" + mode;
    return true;
}

}  // namespace

Bytes Card::setEnvironment(const Apdu& a)
{
    const unsigned pair = (unsigned(a.p1) << 8) | a.p2;
    const Bytes& d = a.data;
    if (d.empty()) return sw(0x6700);
    SecurityEnv e;
    e.id = d[0];
    switch (pair) {
    case 0x81B8:
    case 0x41B8:
        e.kind = pair == 0x81B8 ? SecurityEnv::Encrypt : SecurityEnv::Decrypt;
        if (!isKeySlot(e.id) && !isSecret(e.id)) return sw(0x6A88);
        // Any bytes after the object id are the CBC IV, and the id alone means ECB. Key slots take
        // no IV, and a secret's IV must be one block: 8 bytes for 0xA1..0xA3, 16 for the rest.
        // isKeySlot is tested first, so kSecretAlgs is indexed only for 0xA1..0xA9.
        e.cbc = d.size() > 1;
        e.data.assign(d.begin() + 1, d.end());
        if (e.cbc && (isKeySlot(e.id) || e.data.size() != blockSize(kSecretAlgs[e.id - 0xA1]))) {
            return sw(0x6700);
        }
        break;
    case 0x41B6:
    case 0x41AA:
    case 0x41E8:
        if (d.size() != 2) return sw(0x6700);
        if (!isKeySlot(e.id)) return sw(0x6A88);
        e.kind = pair == 0x41B6 ? SecurityEnv::Sign
                                : pair == 0x41AA ? SecurityEnv::Trade : SecurityEnv::Pkcs10;
        e.alg = d[1];
        // Starting a sign, trade or PKCS#10 environment discards any trade text sent so far.
        tradeText_.clear();
        break;
    case 0x81B6:
        if (d.size() != 1 && d.size() != 33) return sw(0x6700);
        if (!isKeySlot(e.id)) return sw(0x6A88);
        // One byte selects RSA opening. 33 bytes carry a 32-byte digest, which verifySignature
        // later checks SM2 signatures against.
        e.kind = d.size() == 1 ? SecurityEnv::VerifyRsa : SecurityEnv::VerifySm2;
        e.data.assign(d.begin() + 1, d.end());
        break;
    case 0x81BB:
        if (d.size() != 1) return sw(0x6700);
        if (!isKeySlot(e.id)) return sw(0x6A88);
        e.kind = SecurityEnv::Z;
        break;
    default:
        return sw(0x6A86);
    }
    // Every error above returns before this line, so the previous environment stays active.
    env_ = e;
    return sw(0x9000);
}

Bytes Card::perform(const Apdu& a)
{
    const unsigned pair = (unsigned(a.p1) << 8) | a.p2;
    switch (pair) {
    case 0x8680: return encipher(a, true);
    case 0x8086: return encipher(a, false);
    case 0x9E9A: return sign(a);
    case 0x00A8: return verifySignature(a);
    case 0x9E8A: return computeZ(a);
    case 0xFF9B:
    case 0xFF9A: return tradePiece(a);
    case 0x0010: return display(a);
    case 0x9EE8: return pkcs10();
    default: return sw(0x6A86);
    }
}

Bytes Card::encipher(const Apdu& a, bool encrypt)
{
    // Each direction needs its own environment: after 80 22 with P1:P2 41 B8, data can only be
    // decrypted, not encrypted.
    if (env_.kind != (encrypt ? SecurityEnv::Encrypt : SecurityEnv::Decrypt)) return sw(0x6985);
    // Secret objects are handled before the key-slot and PIN checks, so their ciphers run without
    // pinOk.
    if (isSecret(env_.id)) return symmetric(a.data, encrypt);
    const KeySlot* slot = keySlot(env_.id);
    if (!slot || !slot->present()) return sw(0x6A88);
    if (!encrypt && !pinOk()) return sw(0x6982);
    Bytes out;
    if (slot->sm2.valid()) {
        if (encrypt) out = slot->sm2.encrypt(a.data);
        // SM2 encryption signals failure with an empty result, and decryption with false.
        if (encrypt ? out.empty() : !slot->sm2.decrypt(a.data, out)) return sw(0x6A80);
        return withSw(out, 0x9000);
    }
    // RSA data is exactly one modulus long and travels least significant byte first, which is why
    // it is reversed on both sides of the raw operation.
    if (a.data.size() != slot->rsa.sizeBytes()) return sw(0x6700);
    const bool ok = encrypt ? slot->rsa.rawPublic(reversed(a.data), out)
                            : slot->rsa.rawPrivate(reversed(a.data), out);
    return ok ? withSw(reversed(out), 0x9000) : sw(0x6A80);
}

Bytes Card::symmetric(const Bytes& data, bool encrypt)
{
    const Bytes* value = secretValue(env_.id);
    // A secret object that was never loaded with 80 24 has no value and answers 0x6985.
    if (!value) return sw(0x6985);
    std::string name;
    Bytes key, out;
    if (!cipherFor(kSecretAlgs[env_.id - 0xA1], *value, env_.cbc, name, key)) return sw(0x6A80);
    const bool ok = blockCipher(name.c_str(), key, env_.cbc ? env_.data : Bytes(), data, encrypt, out);
    // The expanded key copy is wiped whether or not the cipher succeeded.
    std::fill(key.begin(), key.end(), 0);
    return ok ? withSw(out, 0x9000) : sw(0x6700);
}

Bytes Card::display(const Apdu& a)
{
    // data[0] chooses the setting: 1 sets the charset, limited to 17 or 32, and 0 sets the
    // language, which takes any value.
    if (a.data.size() != 2 || a.data[0] > 1) return sw(0x6700);
    if (a.data[0] == 0x01) {
        if (a.data[1] != 17 && a.data[1] != 32) return sw(0x6A80);
        charset_ = a.data[1];
    } else {
        language_ = a.data[1];
    }
    return sw(0x9000);
}

}  // namespace tokemu
