// SPDX-License-Identifier: Apache-2.0
// SKF library, interface manager: the signing operations. Before the
// container signs, the manager classifies the input, picks the hash and, for
// the extended SM2 calls, computes the digest over the signer's Z value.
// Afterwards it ends the token's login: one verification allows one
// signature, except that a freshly generated key keeps its PIN once more.
#include "skf/api/CSkfInterfaceManager.h"

#include "skf/objects/SkfPause.h"
#include "utility/crypto/sm/sm2_digest.h"

#include <cstring>

namespace {
// Hash algorithm types handed to the container.
constexpr unsigned int kMd5 = 48;
// kSha1 to kSha512 follow kMd5 as consecutive values. The numbers reach the container unchanged as
// its hash type.
constexpr unsigned int kSha1 = 49;
constexpr unsigned int kSha256 = 50;
constexpr unsigned int kSha384 = 51;
constexpr unsigned int kSha512 = 52;

// DER prefixes of the PKCS#1 v1.5 DigestInfo of each hash.
const unsigned char kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                    0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const unsigned char kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                     0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const unsigned char kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                       0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                       0x01, 0x05, 0x00, 0x04, 0x20};
const unsigned char kSha384Prefix[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                       0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                       0x02, 0x05, 0x00, 0x04, 0x30};
const unsigned char kSha512Prefix[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                       0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                       0x03, 0x05, 0x00, 0x04, 0x40};

// Describes one accepted RSASignData input. length counts the prefix plus the hash, so the hash
// itself is length minus prefixLength bytes.
struct HashInput {
    unsigned int length;          ///< accepted input length
    const unsigned char* prefix;  ///< DigestInfo prefix, or null for a bare hash
    unsigned int prefixLength;
    unsigned int type;
};

// Every length appears once, so a length selects at most one row. The bare hashes are 16, 20, 32,
// 48 and 64 bytes. The prefixed forms are 34 = 18 + 16, 35 = 15 + 20, 51 = 19 + 32, 67 = 19 + 48
// and 83 = 19 + 64.
const HashInput kHashInputs[] = {
    {16, nullptr, 0, kMd5},
    {20, nullptr, 0, kSha1},
    {32, nullptr, 0, kSha256},
    {48, nullptr, 0, kSha384},
    {64, nullptr, 0, kSha512},
    {34, kMd5Prefix, sizeof kMd5Prefix, kMd5},
    {35, kSha1Prefix, sizeof kSha1Prefix, kSha1},
    {51, kSha256Prefix, sizeof kSha256Prefix, kSha256},
    {67, kSha384Prefix, sizeof kSha384Prefix, kSha384},
    {83, kSha512Prefix, sizeof kSha512Prefix, kSha512},
};

/// The hash inside an RSASignData input, or null when it is refused.
const HashInput* classifyHash(const BYTE* data, ULONG length)
{
    // Rows are matched on length first. Prefix bytes are compared only for a row that has a
    // prefix, and since prefixLength is below length, memcmp stays inside data.
    for (const auto& in : kHashInputs) {
        if (in.length != length) continue;
        // Because lengths are unique, a prefix mismatch ends the search with null instead of
        // trying later rows. For example, 51 bytes that do not start with the SHA-256 prefix are
        // refused.
        if (in.prefix && std::memcmp(data, in.prefix, in.prefixLength) != 0) return nullptr;
        return &in;
    }
    // Any other length, including 0, is refused.
    return nullptr;
}

/// RSASignDataEx identifiers: SHA-1, SHA-256 and this library's MD5.
bool exHashType(ULONG algId, unsigned int& type)
{
    // Only identifiers 2, 4 and 5 are accepted. Any other algId makes RSASignDataEx return
    // SAR_INVALIDPARAMERR before the PIN or the container is touched.
    switch (algId) {
    case 2: type = kSha1; return true;
    case 4: type = kSha256; return true;
    case 5: type = kMd5; return true;
    default: return false;
    }
}

/// The default user identity of SM2 signatures.
const unsigned char kDefaultUserId[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                          '1', '2', '3', '4', '5', '6', '7', '8'};
// Seconds that RSASignDataEx waits after a successful signature before it returns.
constexpr unsigned int kRsaExPauseSeconds = 2;
constexpr unsigned int kCoordinateOffset = 32;  // a 256-bit value ends its 64-byte field
}  // namespace

// Returns a by-value copy of the cached PIN only when the token is logged in or the container's
// key is fresh. Otherwise it returns an empty UKeyPin. The callers wipe the copy after signing.
UKeyPin CSkfInterfaceManager::pinForSigning(DevInfo& dev, const CContainerObj& ctn)
{
    if (dev.loggedIn || ctn.isKeyFresh()) return dev.userPin;
    return UKeyPin();
}

// Runs after every container signing attempt, whether it succeeded or failed. loggedIn is always
// cleared, so the next signature needs a new verification. logout is skipped for a fresh key. The
// device's sign info is cleared, and result passes through unchanged.
ULONG CSkfInterfaceManager::signClosing(DevInfo& dev, bool keyWasFresh, ULONG result)
{
    dev.loggedIn = false;
    if (!keyWasFresh) dev.logout();
    dev.devObj.clearSignInfo();
    return result;
}

ULONG CSkfInterfaceManager::RSASignData(void* hCtn, BYTE* data, ULONG len, BYTE* sig,
                                        ULONG* sigLen)
{
    CContainerObj* ctn = nullptr;
    DevInfo* dev = ownerOf(hCtn);
    // A bad container handle, or one without an owning device, returns before any sign info or
    // login state changes.
    if (!getCtnObjByCtnHandle(hCtn, &ctn) || !dev) return SAR_INVALIDHANDLEERR;

    const HashInput* in = classifyHash(data, len);
    // A refused input clears sign info but leaves the login state alone. Only a call that reaches
    // the container goes through signClosing.
    if (!in) {
        dev->devObj.clearSignInfo();
        return SAR_INVALIDPARAMERR;
    }
    // Example: 35 bytes with the SHA-1 prefix give hashLength 20, with hash pointing 15 bytes into
    // data. A bare 32-byte input gives 32, with hash equal to data.
    const unsigned int hashLength = in->length - in->prefixLength;
    BYTE* hash = data + in->prefixLength;

    // Freshness is read before the container call, so signClosing decides on the same state that
    // pinForSigning used.
    const bool fresh = ctn->isKeyFresh();
    UKeyPin pin = pinForSigning(*dev, *ctn);
    ULONG rv = ctn->RSASignData(false, false, true, in->type, hash, hashLength, sig, sigLen, pin);
    // The local PIN copy is wiped as soon as the container returns, whatever the result.
    pin.clearPin();
    return signClosing(*dev, fresh, rv);
}

ULONG CSkfInterfaceManager::RSASignDataEx(void* hCtn, ULONG algId, BYTE* data, ULONG len,
                                          BYTE* sig, ULONG* sigLen)
{
    CContainerObj* ctn = nullptr;
    DevInfo* dev = ownerOf(hCtn);
    if (!getCtnObjByCtnHandle(hCtn, &ctn) || !dev) return SAR_INVALIDHANDLEERR;

    ByteArray text;
    bool utf8 = true;
    // isSignFormat classifies data and can set text and utf8. Only formats 0 and 1 continue, and
    // format 1 becomes the first flag of the container call.
    const int format = CDeviceObj::isSignFormat(algId, data, len, text, utf8);
    if (format != 0 && format != 1) return SAR_INVALIDPARAMERR;
    unsigned int type = 0;
    if (!exHashType(algId, type)) return SAR_INVALIDPARAMERR;

    const bool fresh = ctn->isKeyFresh();
    UKeyPin pin = pinForSigning(*dev, *ctn);
    // The caller's full data and len are passed, not a hash cut out of them, together with the
    // type chosen from algId.
    ULONG rv = ctn->RSASignData(format == 1, true, utf8, type, data, len, sig, sigLen, pin);
    pin.clearPin();
    rv = signClosing(*dev, fresh, rv);
    // The pause happens only on success, and only after the login has already been closed.
    if (rv == SAR_OK) tok::skf::pauseSeconds(kRsaExPauseSeconds);
    return rv;
}

ULONG CSkfInterfaceManager::ECCSignData(void* hCtn, bool extended, BYTE* data, ULONG len,
                                        ECCSIGNATUREBLOB* sig)
{
    CContainerObj* ctn = nullptr;
    DevInfo* dev = ownerOf(hCtn);
    if (!getCtnObjByCtnHandle(hCtn, &ctn) || !dev) return SAR_INVALIDHANDLEERR;

    BYTE* toSign = data;
    ULONG toSignLength = len;
    // Without extended, data is signed as given, with trade false and utf8 true.
    bool trade = false;
    bool utf8 = true;
    unsigned char e[32] = {0};
    if (extended) {
        ByteArray text;
        // Extended input is classified as for algId 1. Format 1 signs data as given with trade
        // set, format 0 signs the SM2 digest e instead, and anything else is refused.
        const int format = CDeviceObj::isSignFormat(1, data, len, text, utf8);
        if (format == 1) {
            trade = true;
        } else if (format == 0) {
            // A failed public-key export returns its code before the login state or sign info is
            // touched.
            ECCPUBLICKEYBLOB pub{};
            unsigned int pubLength = sizeof pub;
            ULONG rv = ctn->exportPublicKey(true, reinterpret_cast<unsigned char*>(&pub),
                                            &pubLength);
            if (rv != SAR_OK) return rv;
            unsigned char z[32];
            // Z is computed from the default user ID and the two coordinates, then e from Z and
            // the data. A nonzero return from either step gives SAR_FAIL.
            if (SM2_Get_Z(kDefaultUserId, sizeof kDefaultUserId,
                          pub.XCoordinate + kCoordinateOffset, pub.YCoordinate + kCoordinateOffset,
                          z) != 0 ||
                SM2_Get_E(z, data, len, e) != 0)
                return SAR_FAIL;
            // The 32-byte e replaces the caller's data, so the container receives the digest
            // rather than the message.
            toSign = e;
            toSignLength = sizeof e;
        } else {
            return SAR_INVALIDPARAMERR;
        }
    }

    const bool fresh = ctn->isKeyFresh();
    UKeyPin pin = pinForSigning(*dev, *ctn);
    ULONG rv = ctn->ECCSignData(trade, utf8, toSign, toSignLength, sig, pin);
    pin.clearPin();
    return signClosing(*dev, fresh, rv);
}
