// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the slot's PIN cache. The user PIN verified at login is
// kept only encrypted: SM4-ECB under a 16-byte key that is derived afresh
// for every use from 16 token random bytes and a split position (SHA-1 of
// the bytes before the split XOR SM3 of the bytes after it). Every
// intermediate value is wiped after use.
#include "pkcs11/SlotObject.h"

#include "utility/base/LibraryLifetime.h"
#include "utility/crypto/facade/crypto_facade.h"
#include "utility/crypto/objects/CObjHash.h"
#include "utility/secure/secure_wipe.h"

namespace p11 {
namespace {

constexpr unsigned int kBlockLength = 32;
constexpr unsigned int kKeyLength = 16;

/// The cache key, or an empty array when it cannot be made.
ByteArray cacheKey(const ByteArray& random, int split)
{
    if (random.length() != kKeyLength || split < 0 || split >= static_cast<int>(kKeyLength))
        return ByteArray();
    const unsigned int n = static_cast<unsigned int>(split);
    tok::soft::CObjSha1 sha1;
    ByteArrayBuffer d1(20), d2(32);
    if (sha1.hash(random.left(n), d1) != 0) return ByteArray();
    if (CalcSM3(d2, random.sub(n, ByteArray::npos)) != 0) return ByteArray();
    ByteArray key(static_cast<unsigned char>(0), kKeyLength);
    for (unsigned int i = 0; i < kKeyLength; ++i)
        key.setAt(i, static_cast<unsigned char>(d1[i] ^ d2[i]));
    return key;
}

const ByteArray& noIv()
{
    // Kept until the library is unloaded: a logout may run from a host's
    // exit handler.
    static const ByteArray* const iv =
        keptUntilUnload(new ByteArray(static_cast<unsigned char>(0), 16));
    return *iv;
}

}  // namespace

int SlotObject::cacheUserPin(const UKeyPin& pin)
{
    m_pinCached = 0;
    m_cachedPin.clearPin();
    const ByteArray plain = pin._pin.toByteArray();
    unsigned int length = 0;
    while (length < plain.length() && plain.at(length) != 0) ++length;
    if (length >= kBlockLength + 1 || plain.length() > kBlockLength) return -1;
    ByteArray block = plain.left(length);
    const unsigned char fill = static_cast<unsigned char>(kBlockLength - length);
    for (unsigned int i = length; i < kBlockLength; ++i) block.append(fill);
    const ByteArray key = cacheKey(m_pinRandom, m_pinSplit);
    ByteArrayBuffer cipher(kBlockLength);
    if (key.isEmpty() || CalcSM4(cipher, SYMM_ECB_ENCRYPT, block, key, noIv()) != 0) return -1;
    m_cachedPin._encrypted = 1;
    m_cachedPin._pin = cipher;
    m_pinCached = 1;
    return 0;
}

int SlotObject::getUserPin(UKeyPin& pin) const
{
    const ByteArray key = cacheKey(m_pinRandom, m_pinSplit);
    ByteArrayBuffer plain(kBlockLength);
    if (key.isEmpty() ||
        CalcSM4(plain, SYMM_ECB_DECRYPT, m_cachedPin._pin.toByteArray(), key, noIv()) != 0 ||
        plain.length() != kBlockLength)
        return -1;
    unsigned int p = plain[kBlockLength - 1];
    if (p > kBlockLength) p = kBlockLength;
    pin.clearPin();
    pin = ByteArray(plain.data(), kBlockLength - p);
    return 0;
}

void SlotObject::clearPinCache()
{
    m_pinCached = 0;
    m_pinRandom.clear();
    m_pinSplit = 0;
    m_cachedPin.clearPin();
}

}  // namespace p11
