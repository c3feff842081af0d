// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: the host PIN key pair and its per-connection copy.
#include "token/channel/PinKeyPair.h"

#include "utility/base/LibraryLifetime.h"
#include "utility/crypto/rsa/rsa_calc.h"
#include "utility/secure/secure_wipe.h"

#include <cstring>

namespace {

// Sizes of the nine parts, in PinKeyPair order.
constexpr unsigned kPartSize[9] = {128, 128, 64, 64, 64, 64, 64, 4, 128};

// The parts of a PinKeyPair in the same order, for copying.
void partsOf(PinKeyPair& k, unsigned char* out[9])
{
    unsigned char* p[9] = {k.privateExponent, k.spareComponent, k.prime1, k.prime2,
                           k.exponent1, k.exponent2, k.coefficient,
                           reinterpret_cast<unsigned char*>(&k.publicExponent), k.modulus};
    std::memcpy(out, p, sizeof p);
}

// Made before main so that no caller ever waits for it or sees it half made.
const bool kGeneratedAtLoad = (PinPairStaic::instance(), true);

}  // namespace

PinKeyPair::PinKeyPair() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

PinKeyPair::PinKeyPair(const PinKeyPair& other) { std::memcpy(static_cast<void*>(this), &other, sizeof *this); }

PinKeyPair& PinKeyPair::operator=(const PinKeyPair& other)
{
    if (this != &other) std::memcpy(static_cast<void*>(this), &other, sizeof *this);
    return *this;
}

PinKeyPair::~PinKeyPair() { wipe(); }

void PinKeyPair::wipe() { tok::secure_wipe(this, sizeof *this); }

bool PinKeyPair::usable() const
{
    for (unsigned char b : modulus) {
        if (b) return true;
    }
    return false;
}

const PinPairStaic& PinPairStaic::instance()
{
    // Kept until the library is unloaded: calls from a host's exit handler
    // still need it.
    static const PinPairStaic* const pair = [] {
        auto* made = new PinPairStaic;
        lifetime::keepUntilUnload([](void* p) { delete static_cast<PinPairStaic*>(p); }, made);
        return made;
    }();
    return *pair;
}

PinPairStaic::PinPairStaic() : valid_(false)
{
    for (unsigned i = 0; i < 9; ++i) _pair.parts[i] = new unsigned char[kPartSize[i]]();
    unsigned char** p = _pair.parts;
    RSAPrivateKey priv{p[0], p[1], p[2], p[3], p[4], p[5], p[6]};
    RSAPublicKey pub{p[7], p[8]};
    valid_ = RSA_GenerateKey(&priv, &pub) == 0;
    if (!valid_) {
        for (unsigned i = 0; i < 9; ++i) tok::secure_wipe(p[i], kPartSize[i]);
    }
}

PinPairStaic::~PinPairStaic()
{
    for (unsigned i = 0; i < 9; ++i) {
        tok::secure_wipe(_pair.parts[i], kPartSize[i]);
        delete[] _pair.parts[i];
    }
}

void PinPairStaic::copyTo(PinKeyPair& out) const
{
    unsigned char* dst[9];
    partsOf(out, dst);
    for (unsigned i = 0; i < 9; ++i) std::memcpy(dst[i], _pair.parts[i], kPartSize[i]);
}
