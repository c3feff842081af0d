// SPDX-License-Identifier: Apache-2.0
// Token layer: block paddings. The RSA blocks are built and read in the
// little-endian order in which the card takes and returns RSA numbers.
#include "token/pin/Padding.h"

#include "utility/bytes/ByteArrayBuffer.h"
#include "utility/crypto/facade/crypto_facade.h"
#include "utility/crypto/padding/tk_padding.h"
#include "utility/secure/secure_wipe.h"

#include <vector>

namespace {

// The fewest nonzero filler bytes a decrypted RSA block may carry before its zero separator.
constexpr int kMinFiller = 8;

// The PKCS#5 pad byte holds the pad count, so the block size must fit in one byte.
bool unitOk(int n) { return n >= 1 && n <= 0xFF; }
// Only 128-byte and 256-byte RSA blocks are handled.
bool rsaLengthOk(int k) { return k == 128 || k == 256; }

struct SignatureHash {
    int hashType;
    std::int16_t mode;
    unsigned int digestLen;
};

// Maps hash type to padding mode and exact digest length; type 55 takes a 36-byte digest.
constexpr SignatureHash kSignatureHashes[] = {
    {48, PAD_PKCS1_MD5, 16},    {49, PAD_PKCS1_SHA1, 20},   {50, PAD_PKCS1_SHA256, 32},
    {51, PAD_PKCS1_SHA384, 48}, {52, PAD_PKCS1_SHA512, 64}, {55, PAD_PKCS1_TYPE1, 36},
};

}  // namespace

ByteArray Padding::doPKCS5Padding(const ByteArray& data, int n)
{
    ByteArray out(data);
    if (!unitOk(n)) return out;
    // p is always between 1 and n. For example, 5 bytes with n=8 gives p=3 and appends 03 03 03,
    // while 8 bytes gets a whole extra block of 08.
    const int p = n - static_cast<int>(data.length() % static_cast<unsigned int>(n));
    out.append(ByteArray(static_cast<unsigned char>(p), static_cast<unsigned int>(p)));
    return out;
}

bool Padding::removePKCS5Padding(ByteArray& data, int n)
{
    const unsigned int len = data.length();
    if (!unitOk(n) || len == 0 || len % static_cast<unsigned int>(n) != 0) return false;
    // The last byte gives the pad count. It must be between 1 and n, and the last p bytes must all
    // equal it; for example, a block ending in 04 04 04 04 loses 4 bytes.
    const unsigned int p = data[len - 1];
    if (p == 0 || p > static_cast<unsigned int>(n)) return false;
    for (unsigned int i = len - p; i < len; ++i) {
        if (data[i] != p) return false;
    }
    // data is left unchanged by every earlier refusal.
    return data.remove(len - p, p);
}

ByteArray Padding::doPBOCPadding(const ByteArray& data, int n)
{
    ByteArray out(data);
    if (!unitOk(n)) return out;
    // A 0x80 marker always goes first, so 8 bytes with n=8 gain a whole block of 80 00 00 00 00 00
    // 00 00.
    out.append(static_cast<unsigned char>(0x80));
    while (out.length() % static_cast<unsigned int>(n) != 0) out.append(static_cast<unsigned char>(0));
    return out;
}

bool Padding::removePBOCPadding(ByteArray& data, int n)
{
    const unsigned int len = data.length();
    if (!unitOk(n) || len == 0 || len % static_cast<unsigned int>(n) != 0) return false;
    unsigned int pos = len;
    while (pos > 0 && data[pos - 1] == 0x00) --pos;
    // The marker must sit in the last block.
    if (pos == 0 || data[pos - 1] != 0x80 || len - (pos - 1) > static_cast<unsigned int>(n)) {
        return false;
    }
    return data.remove(pos - 1, len - (pos - 1));
}

bool Padding::paddingForRsaPubKeyEnc(const ByteArray& data, int k, ByteArray& out)
{
    // Three framing bytes plus at least 8 filler bytes must fit, so a 128-byte block carries at
    // most 117 data bytes.
    if (!rsaLengthOk(k) || data.isEmpty() || data.length() > static_cast<unsigned int>(k - 11)) {
        return false;
    }
    // Filler length is what remains after the data and the 00, 02 and 00 bytes; 20 data bytes in
    // 128 give 105.
    const int psLen = k - static_cast<int>(data.length()) - 3;
    ByteArrayBuffer ps;
    if (GenRandomByLength(psLen, ps) != 0) return false;
    ByteArray block(static_cast<unsigned char>(0x00), 1);
    block.append(static_cast<unsigned char>(0x02));
    for (unsigned int i = 0; i < ps.length(); ++i) {
        // A zero in the filler would be taken as the separator when decoding, so zero random bytes
        // become 0x80.
        block.append(ps[i] == 0 ? static_cast<unsigned char>(0x80) : ps[i]);
    }
    block.append(static_cast<unsigned char>(0x00));
    block.append(data);
    out = block.reverse();
    return true;
}

bool Padding::removePaddingForRsaPrvKeyDec(const ByteArray& block, int k, ByteArray& out)
{
    if (!rsaLengthOk(k) || block.length() != static_cast<unsigned int>(k)) return false;
    ByteArray b(block);  // out may be block itself
    // Reversing brings the block back to the 00 02 filler 00 data order.
    b.reverse();
    if (b[0] != 0x00 || b[1] != 0x02) return false;
    unsigned int sep = 2;
    while (sep < b.length() && b[sep] != 0x00) ++sep;
    // sep-2 counts the filler bytes; the block is refused when no separator exists or fewer than 8
    // filler bytes precede it.
    if (sep == b.length() || sep - 2 < static_cast<unsigned int>(kMinFiller)) return false;
    // The message is everything after the separator and may be empty.
    out = b.sub(sep + 1, b.length() - sep - 1);
    return true;
}

bool Padding::paddingForRsaSignature(const ByteArray& digest, int hashType, int k, ByteArray& out)
{
    if (!rsaLengthOk(k)) return false;
    for (const SignatureHash& h : kSignatureHashes) {
        if (h.hashType != hashType) continue;
        // The digest must have the hash's exact length; for example, SHA-256 needs 32 bytes.
        if (digest.length() != h.digestLen) return false;
        // A zeroed k-byte buffer starts with the digest, Tk_AddPadding is given the whole buffer,
        // and out takes all k bytes only when it succeeds.
        std::vector<unsigned char> buf(static_cast<std::size_t>(k), 0);
        for (unsigned int i = 0; i < digest.length(); ++i) buf[i] = digest[i];
        const bool ok = Tk_AddPadding(buf.data(), static_cast<std::int16_t>(digest.length()),
                                      static_cast<std::int16_t>(k), h.mode, nullptr, 0) == 0;
        if (ok) out = ByteArray(buf.data(), static_cast<unsigned int>(k));
        return ok;
    }
    // Hash types missing from the table are refused.
    return false;
}
