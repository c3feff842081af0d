// SPDX-License-Identifier: Apache-2.0
// Token layer: opening a PIN transport block from the pop-up program with
// the host PIN key pair of the connection. The block must answer the nonce
// of the request it was made for and carry a PIN of 6 to 8 bytes.
#include "token/pin/auxiliary.h"

#include "utility/crypto/padding/tk_padding.h"
#include "utility/crypto/rsa/rsa_calc.h"
#include "utility/secure/secure_wipe.h"

#include <cstring>

namespace {

constexpr int kMinPin = 6;
constexpr int kMaxPin = 8;

// Working copy of the private parts; wiped when it goes.
struct PrivateParts {
    explicit PrivateParts(const PinKeyPair& p)
    {
        std::memcpy(d, p.privateExponent, sizeof d);
        std::memcpy(spare, p.spareComponent, sizeof spare);
        std::memcpy(p1, p.prime1, sizeof p1);
        std::memcpy(p2, p.prime2, sizeof p2);
        std::memcpy(e1, p.exponent1, sizeof e1);
        std::memcpy(e2, p.exponent2, sizeof e2);
        std::memcpy(c, p.coefficient, sizeof c);
    }
    ~PrivateParts() { tok::secure_wipe(this, sizeof *this); }
    PrivateParts(const PrivateParts&) = delete;
    PrivateParts& operator=(const PrivateParts&) = delete;

    RSAPrivateKey key() { return RSAPrivateKey{d, spare, p1, p2, e1, e2, c}; }

    unsigned char d[128], spare[128], p1[64], p2[64], e1[64], e2[64], c[64];
};

// Decrypts and unformats the block into the message M (nonce, L, PIN).
bool openBlock(const DeviceHandle& h, const UKeyPin& pin, unsigned char* m, int& mLen)
{
    if (pin._encrypted != 1 || pin._pin.length() != PIN_BLOCK_LENGTH) return false;
    if (!h._pinKeyPair.usable()) return false;
    PrivateParts parts(h._pinKeyPair);
    const RSAPrivateKey key = parts.key();
    unsigned int outLen = PIN_BLOCK_LENGTH;
    if (RSA_PrivateKeyCalcForPin(&key, pin._pin.data(), PIN_BLOCK_LENGTH, m, &outLen) != 0 ||
        outLen != PIN_BLOCK_LENGTH) {
        return false;
    }
    std::int16_t len = 0;
    if (Tk_DelPadding(m, PIN_BLOCK_LENGTH, &len, PAD_PKCS1_TYPE2) != 0) return false;
    if (len < PIN_NONCE_LENGTH) return false;
    Tk_ByteRev(m, len);
    mLen = len;
    return true;
}

bool checkMessage(const UKeyPin& pin, const unsigned char* m, int mLen)
{
    if (pin._nonce.length() < PIN_NONCE_LENGTH) return false;
    if (std::memcmp(m, pin._nonce.data(), PIN_NONCE_LENGTH) != 0) return false;
    const int l = mLen - PIN_NONCE_LENGTH - 1;
    return l >= kMinPin && l <= kMaxPin && m[PIN_NONCE_LENGTH] == l;
}

}  // namespace

int getPlainPIN(const DeviceHandle& h, const UKeyPin& pin, ByteArray& out)
{
    out.clear();
    unsigned char m[PIN_BLOCK_LENGTH] = {0};
    int mLen = 0;
    const bool ok = openBlock(h, pin, m, mLen) && checkMessage(pin, m, mLen);
    if (ok) out = ByteArray(m + PIN_NONCE_LENGTH + 1, static_cast<unsigned int>(m[PIN_NONCE_LENGTH]));
    tok::secure_wipe(m, sizeof m);
    return ok ? 0 : -1;
}

int plainPinOf(const DeviceHandle& h, const UKeyPin& pin, ByteArray& out)
{
    if (pin._encrypted) return getPlainPIN(h, pin, out);
    out = pin._pin.toByteArray();
    return 0;
}
