// SPDX-License-Identifier: Apache-2.0
// Utility layer: PKCS#1 v1.5 block formatting and checking, little-endian on
// the outside. Working copies are wiped: the payload is often PIN material.
#include "utility/crypto/padding/tk_padding.h"

#include <cstring>
#include <new>

#include "utility/secure/secure_wipe.h"

namespace {

// There is one entry per digest mode. length is the number of used bytes in bytes[], at most 19,
// and digestLen is the hash size that must follow the prefix.
struct DigestPrefix {
    std::int16_t mode;
    unsigned char length;      // prefix bytes
    unsigned char digestLen;   // payload bytes the check expects
    unsigned char bytes[19];
};

// DER DigestInfo prefixes of EMSA-PKCS1-v1_5.
constexpr DigestPrefix kPrefixes[] = {
    {PAD_PKCS1_SHA1, 15, 20,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
    {PAD_PKCS1_MD5, 18, 16,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05,
      0x00, 0x04, 0x10}},
    {PAD_PKCS1_MD2, 18, 16,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05,
      0x00, 0x04, 0x10}},
    {PAD_PKCS1_SHA256, 19, 32,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
      0x05, 0x00, 0x04, 0x20}},
    {PAD_PKCS1_SHA384, 19, 48,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02,
      0x05, 0x00, 0x04, 0x30}},
    {PAD_PKCS1_SHA512, 19, 64,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03,
      0x05, 0x00, 0x04, 0x40}},
};

// Smallest block: 00, type, eight filler bytes, separator.
constexpr int kMinBlock = 11;

// Returns null for TYPE1, TYPE2 and unknown modes. addBlock and findPayload use that null to tell
// the plain block modes from the digest modes.
const DigestPrefix* prefixOf(std::int16_t mode)
{
    for (const DigestPrefix& p : kPrefixes)
        if (p.mode == mode) return &p;
    return nullptr;
}

// Heap copy of a block, wiped on release.
class BlockCopy {
public:
    // If allocation fails, p_ stays null and get() reports it; every caller checks before use.
    BlockCopy(const unsigned char* src, int n) : n_(n), p_(new (std::nothrow) unsigned char[n])
    {
        if (p_ != nullptr) std::memcpy(p_, src, static_cast<size_t>(n));
    }
    ~BlockCopy()
    {
        tok::secure_wipe(p_, static_cast<size_t>(n_));
        delete[] p_;
    }
    BlockCopy(const BlockCopy&) = delete;
    BlockCopy& operator=(const BlockCopy&) = delete;
    unsigned char* get() const { return p_; }

private:
    int n_;
    unsigned char* p_;
};

// p is always between 1 and unit, so aligned data still gains a whole unit. With unit 8, dataLen
// 16 appends eight bytes of 8 and dataLen 13 appends three bytes of 3. The 0x7FFF limit keeps the
// total within the int16 lengths.
int addTrailer(unsigned char* buf, int dataLen, int unit)
{
    const int p = unit - dataLen % unit;
    if (dataLen + p > 0x7FFF) return -1;
    std::memset(buf + dataLen, p, static_cast<size_t>(p));
    return 0;
}

int addBlock(unsigned char* buf, int dataLen, int blockLen, std::int16_t mode)
{
    const DigestPrefix* prefix = prefixOf(mode);
    if (mode != PAD_PKCS1_TYPE1 && mode != PAD_PKCS1_TYPE2 && prefix == nullptr) return -1;
    const int prefixLen = prefix != nullptr ? prefix->length : 0;
    // The data must leave room for 00, the type byte, the separator, eight filler bytes and the
    // prefix. A 128-byte block with SHA-256 (prefix 19) takes at most 128 - 11 - 19 = 98 bytes.
    if (blockLen < kMinBlock || dataLen > blockLen - kMinBlock - prefixLen) return -1;
    // The data is copied out first because the block is built over buf, where it sits. A length of
    // 0 allocates one byte so the allocation is never zero-sized.
    BlockCopy data(buf, dataLen == 0 ? 1 : dataLen);
    if (data.get() == nullptr) return -1;
    const bool type2 = mode == PAD_PKCS1_TYPE2;
    buf[0] = 0x00;
    buf[1] = type2 ? 0x02 : 0x01;
    // Filler is written to the end of the block, and the separator, prefix and data then overwrite
    // the tail. With blockLen 128, dataLen 32 and prefix 19, dataPos is 96, the separator lands at
    // 76 and the prefix at 77..95.
    std::memset(buf + 2, type2 ? 0x80 : 0xFF, static_cast<size_t>(blockLen - 2));
    const int dataPos = blockLen - dataLen;
    buf[dataPos - prefixLen - 1] = 0x00;
    if (prefix != nullptr) std::memcpy(buf + dataPos - prefixLen, prefix->bytes, prefix->length);
    std::memcpy(buf + dataPos, data.get(), static_cast<size_t>(dataLen));
    Tk_ByteRev(buf, blockLen);
    return 0;
}

// Start and length of the payload of a big-endian block; false when malformed.
bool findPayload(const unsigned char* b, int blockLen, std::int16_t mode, int& start, int& len)
{
    // The first zero after byte 1 is the separator. TYPE1 filler must be all 0xFF, while TYPE2
    // filler may be any non-zero byte.
    if (b[0] != 0x00) return false;
    const bool type2 = mode == PAD_PKCS1_TYPE2;
    if (b[1] != (type2 ? 0x02 : 0x01)) return false;
    int sep = 2;
    while (sep < blockLen && b[sep] != 0x00) {
        if (!type2 && b[sep] != 0xFF) return false;
        ++sep;
    }
    if (sep == blockLen) return false;
    start = sep + 1;
    len = blockLen - start;
    if (type2) return true;
    if (mode == PAD_PKCS1_TYPE1) return sep >= 11;  // at least nine 0xFF bytes
    const DigestPrefix* prefix = prefixOf(mode);
    // Digest modes need an exact fit: the separator, prefix and digest must fill the rest of the
    // block. For SHA-1 that means blockLen - sep == 1 + 15 + 20 = 36.
    if (prefix == nullptr || blockLen - sep != 1 + prefix->length + prefix->digestLen)
        return false;
    if (std::memcmp(b + start, prefix->bytes, prefix->length) != 0) return false;
    start += prefix->length;
    len = prefix->digestLen;
    return true;
}

}  // namespace

// The trailer modes ignore blockLen. Every other mode goes to addBlock, which rejects unknown
// ones.
int Tk_AddPadding(unsigned char* buf, std::int16_t dataLen, std::int16_t blockLen,
                  std::int16_t mode, const void*, std::int16_t)
{
    if (buf == nullptr || dataLen < 0) return -1;
    if (mode == PAD_PKCS5) return addTrailer(buf, dataLen, 8);
    if (mode == PAD_PKCS7) return addTrailer(buf, dataLen, 16);
    return addBlock(buf, dataLen, blockLen, mode);
}

int Tk_DelPadding(unsigned char* buf, std::int16_t blockLen, std::int16_t* outLen,
                  std::int16_t mode)
{
    if (buf == nullptr || outLen == nullptr || blockLen < kMinBlock) return -1;
    // The check runs on a reversed copy, so buf keeps its contents on any failure. Only a block
    // that passes has its payload moved to the front of buf.
    BlockCopy block(buf, blockLen);
    if (block.get() == nullptr) return -1;
    Tk_ByteRev(block.get(), blockLen);
    int start = 0, len = 0;
    if (!findPayload(block.get(), blockLen, mode, start, len)) return -1;
    std::memcpy(buf, block.get() + start, static_cast<size_t>(len));
    *outLen = static_cast<std::int16_t>(len);
    return 0;
}

void Tk_ByteRev(unsigned char* buf, int len)
{
    if (buf == nullptr || len <= 0) return;
    // Swaps bytes inward from both ends; the middle byte of an odd length stays in place.
    for (int i = 0, j = len - 1; i < j; ++i, --j) {
        const unsigned char t = buf[i];
        buf[i] = buf[j];
        buf[j] = t;
    }
}
