// SPDX-License-Identifier: Apache-2.0
// Emulated token: the dispatch of the commands the card runs in clear or
// inside the channel envelope, and the file, challenge and device-information
// commands. PINs, keys and cryptography live in CardPin, CardKeys,
// CardCrypto and CardSign.
#include "sim/card/Apdu.h"
#include "sim/card/Card.h"

#include <algorithm>

namespace tokemu {

namespace {

// Builds the card's file system and answers the commands sent in clear, routing them by CLA and
// INS. factoryFiles fills files_ with the P2 file plus eight attribute files and eight certificate
// files. selectFile sets selected_, which readBinary and updateBinary then use as their only
// target, while setFile replaces content without changing a file's size. dispatch only routes:
// each handler, here or in the other Card files, checks its own P1 and P2. getChallenge stores
// lastChallenge_, which the PIN-block commands later use up.
constexpr std::uint16_t kFileP2 = 0x5032;
constexpr unsigned kP2Size = 1312;
constexpr unsigned kAttrFileSize = 1024;

// Attribute files 0x0A81..0x0A88 and certificate files 0x0C81..0x0C88 pair with key slots
// 0x81..0x88 by their low byte, and updateBinary needs pinOk to write either range.
bool isAttrFile(unsigned fid) { return fid >= 0x0A81 && fid <= 0x0A88; }
bool isCertFile(unsigned fid) { return fid >= 0x0C81 && fid <= 0x0C88; }

}  // namespace

void Card::factoryFiles()
{
    // P2 starts with the secure-object table: PIN objects 1 and 2 and the
    // eight key-pair slots, all idle.
    Bytes p2(kP2Size, 0);
    const std::uint8_t table[30] = {0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x81, 0x03, 0x01, 0x82,
                                    0x03, 0x01, 0x83, 0x03, 0x01, 0x84, 0x03, 0x01, 0x85, 0x03,
                                    0x01, 0x86, 0x03, 0x01, 0x87, 0x03, 0x01, 0x88, 0x03, 0x01};
    std::copy(table, table + 30, p2.begin());
    files_[kFileP2] = p2;
    // Slot 0x83, for example, gets attribute file 0x0A83 of kAttrFileSize bytes and certificate
    // file 0x0C83 of opt_.certFileSize bytes.
    for (unsigned slot = 0x81; slot <= 0x88; ++slot) {
        files_[static_cast<std::uint16_t>(0x0A00 | slot)] = Bytes(kAttrFileSize, 0);
        files_[static_cast<std::uint16_t>(0x0C00 | slot)] = Bytes(opt_.certFileSize, 0);
    }
}

// Returns a pointer into files_, which stays valid only until the map changes; an unknown id gives
// null.
const Bytes* Card::file(std::uint16_t fid) const
{
    auto it = files_.find(fid);
    return it == files_.end() ? nullptr : &it->second;
}

// A file keeps its size: shorter content is written from offset 0 with the rest zeroed, and longer
// content is refused with the file left unchanged.
bool Card::setFile(std::uint16_t fid, const Bytes& content)
{
    auto it = files_.find(fid);
    if (it == files_.end() || content.size() > it->second.size()) return false;
    std::fill(it->second.begin(), it->second.end(), 0);
    std::copy(content.begin(), content.end(), it->second.begin());
    return true;
}

Bytes Card::dispatch(const Apdu& a)
{
    // CLA goes in the high byte and INS in the low, so CLA 0x80 with INS 0x20 gives 0x8020, which
    // is verifyPin. Any pair not listed gets 0x6D00.
    const unsigned cmd = (unsigned(a.cla) << 8) | a.ins;
    switch (cmd) {
    case 0x00A4: return selectFile(a);
    case 0x00B0: return readBinary(a);
    case 0x00D6: return updateBinary(a);
    case 0x0084: return getChallenge(a);
    case 0x8030: return deviceInfo();
    // One INS serves two reads: P1 0x01 asks for object information, and any other P1 goes to
    // readPublicKey, which accepts only P1 0x02.
    case 0x80B1: return a.p1 == 0x01 ? objectInfo(a) : readPublicKey(a);
    case 0x8020: return verifyPin(a);
    case 0x8024: return reload(a);
    case 0x80F4: return initToken(a);
    case 0x8032: return buttonResult();
    case 0x0046: return generateKey(a);
    case 0x00D2: return importKey(a);
    case 0x80E4: return clearContent(a);
    case 0x8022: return setEnvironment(a);
    case 0x802A: return perform(a);
    default: return sw(0x6D00);
    }
}

Bytes Card::selectFile(const Apdu& a)
{
    // Only selection by a two-byte file id with P1 and P2 zero is accepted; a failed select keeps
    // the earlier selection.
    if (a.p1 != 0 || a.p2 != 0 || a.data.size() != 2) return sw(0x6A86);
    const std::uint16_t fid = static_cast<std::uint16_t>((a.data[0] << 8) | a.data[1]);
    if (!files_.count(fid)) return sw(0x6A82);
    selected_ = fid;
    return sw(0x9000);
}

Bytes Card::readBinary(const Apdu& a)
{
    // selected_ stays negative until a select succeeds.
    if (selected_ < 0) return sw(0x6986);
    if (!a.hasLe) return sw(0x6700);
    const Bytes& f = files_[static_cast<std::uint16_t>(selected_)];
    // P1:P2 form a 16-bit offset. Reading 32 bytes at offset 0x0100 of a 1024-byte attribute file
    // passes, since 256 + 32 <= 1024.
    const std::size_t off = (std::size_t(a.p1) << 8) | a.p2;
    if (off + a.le > f.size()) return sw(0x6B00);
    return withSw(Bytes(f.begin() + off, f.begin() + off + a.le), 0x9000);
}

Bytes Card::updateBinary(const Apdu& a)
{
    if (selected_ < 0) return sw(0x6986);
    Bytes& f = files_[static_cast<std::uint16_t>(selected_)];
    const std::size_t off = (std::size_t(a.p1) << 8) | a.p2;
    // Bounds are checked before the PIN, so a write past the end answers 0x6B00 even when no PIN
    // has been verified.
    if (off + a.data.size() > f.size()) return sw(0x6B00);
    if ((isAttrFile(selected_) || isCertFile(selected_)) && !pinOk()) return sw(0x6982);
    std::copy(a.data.begin(), a.data.end(), f.begin() + off);
    return sw(0x9000);
}

Bytes Card::getChallenge(const Apdu& a)
{
    if (!a.hasLe || a.le > 256) return sw(0x6700);
    // A configured challengeLength overrides the host's Le. The PIN-block commands accept only a
    // 16-byte challenge.
    lastChallenge_ = randomBytes(opt_.challengeLength ? opt_.challengeLength : a.le);
    return withSw(lastChallenge_, 0x9000);
}

Bytes Card::deviceInfo()
{
    // Fixed 64-byte layout: the header at 0..7, opt_.infoByte8 at 8, up to 16 serial characters at
    // 25..40 and the default-PIN flag at 57. The result is then cut to opt_.deviceInfoLength, so
    // any length under 58 drops the flag byte.
    Bytes info(64, 0);
    const std::uint8_t head[8] = {'E', 'M', 'U', 0x05, 0, 0, 0, opt_.pieceSelector};
    std::copy(head, head + 8, info.begin());
    info[8] = opt_.infoByte8;
    for (std::size_t i = 0; i < 16 && i < opt_.serial.size(); ++i) {
        info[25 + i] = static_cast<std::uint8_t>(opt_.serial[i]);
    }
    info[57] = defaultPinFlag_ ? 1 : 0;
    info.resize(std::min<std::size_t>(info.size(), opt_.deviceInfoLength));
    return withSw(info, 0x9000);
}

}  // namespace tokemu
