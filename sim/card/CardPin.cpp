// SPDX-License-Identifier: Apache-2.0
// Emulated token: PIN commands and the button. Card PIN blocks are opened
// with the token PIN key (object 0x62) and must answer the last card
// challenge, which each PIN-block command consumes.
#include "sim/card/Apdu.h"
#include "sim/card/Card.h"
#include "tok_settings.h"

#include <algorithm>

namespace tokemu {

namespace {

// Handles user and admin PINs, secret-object loading, token initialisation and button-confirmed
// operations. Each PIN-block command sends a 128-byte block that openPinBlock decrypts with
// pinKey_, unpads and checks against lastChallenge_. The length-prefixed fields after the 16
// challenge bytes are then read by field. waitButton stores an operation that a later buttonResult
// poll runs, so state changed inside such an operation changes only when the press is confirmed.
constexpr std::size_t kChallenge = 16;
constexpr std::size_t kBlock = 128;
const Bytes kUnblockHeader = {0x01, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x06};
const std::uint8_t kSecretAlgs[9] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x21, 0x22, 0x23};

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

// Zero tries gives 0x6983; otherwise the status is 0x63C0 plus the low four bits of the count, so
// three tries left gives 0x63C3.
unsigned retrySw(unsigned tries) { return tries == 0 ? 0x6983 : 0x63C0 | (tries & 0x0F); }

// A length-prefixed field at pos; false when it runs past the message.
bool field(const Bytes& m, std::size_t& pos, std::string& out)
{
    // m[pos] is the length byte. With m = {3,'a','b','c'} and pos 0, the field is "abc" and pos
    // becomes 4.
    if (pos >= m.size() || pos + 1 + m[pos] > m.size()) return false;
    out.assign(m.begin() + static_cast<long>(pos) + 1, m.begin() + static_cast<long>(pos) + 1 + m[pos]);
    pos += 1 + m[pos];
    return true;
}

bool isSecret(unsigned id) { return id >= 0xA1 && id <= 0xA9; }

// Accepted value lengths for each secret algorithm; algorithms 0x21..0x23 fall to the default and
// take 16 bytes.
bool secretLengthOk(std::uint8_t alg, std::size_t n)
{
    switch (alg) {
    case 0x01: return n == 8;
    case 0x02: return n == 16;
    case 0x03: return n == 16 || n == 24;
    case 0x04: return n == 16;
    case 0x05: return n == 24;
    case 0x06: return n == 32;
    default: return n == 16;
    }
}

}  // namespace

bool Card::openPinBlock(const Bytes& block, Bytes& m, unsigned& status)
{
    // The challenge is taken out before any check, so even a block of the wrong length leaves the
    // host needing a new GET CHALLENGE.
    const Bytes challenge = lastChallenge_;
    lastChallenge_.clear();  // single use, whatever the block holds
    status = 0x6A80;
    Bytes b;
    if (block.size() != kBlock) {
        status = 0x6700;
        return false;
    }
    if (!pinKey_.rawPrivate(reversed(block), b)) return false;
    b = reversed(b);  // b[0] is the least significant byte
    // The top two bytes must be 00 02. Below them, filler runs down to a zero byte at index s, and
    // the message is b[0..s). With opt_.strictFiller set, every filler byte must be 0x80.
    if (b[127] != 0x00 || b[126] != 0x02) return false;
    std::size_t s = 125;
    while (s > 0 && b[s] != 0x00) {
        if (opt_.strictFiller && b[s] != 0x80) return false;
        --s;
    }
    // The message must hold at least the 16 challenge bytes. A 30-byte message has its zero at
    // index 30 and filler at 31..125.
    if (s < kChallenge) return false;
    m.assign(b.begin(), b.begin() + static_cast<long>(s));
    std::fill(b.begin(), b.end(), 0);
    // The stored challenge must be exactly 16 bytes, so a GET CHALLENGE with any other length and
    // no configured length always ends here with 0x6984; padding errors give 0x6A80.
    if (challenge.size() != kChallenge || !std::equal(challenge.begin(), challenge.end(), m.begin())) {
        status = 0x6984;
        return false;
    }
    return true;
}

Bytes Card::verifyPin(const Apdu& a)
{
    if (a.p1 != 0x00 || (a.p2 != 1 && a.p2 != 2)) return sw(0x6A88);
    unsigned& tries = a.p2 == 1 ? triesUser_ : triesAdmin_;
    // An empty body only asks for the remaining tries: it neither uses up the challenge nor counts
    // as an attempt.
    if (a.data.empty()) return sw(retrySw(tries));
    if (tries == 0) return sw(0x6983);
    Bytes m;
    unsigned status = 0;
    if (!openPinBlock(a.data, m, status)) return sw(status);
    std::size_t pos = kChallenge;
    std::string pin;
    // The message must be the challenge followed by exactly one field.
    if (!field(m, pos, pin) || pos != m.size()) return sw(0x6A80);
    const unsigned pinType = a.p2;
    // When tries are at or below opt_.buttonVerifyTries, the check waits for the button. The
    // lambda holds copies because it runs on a later poll.
    if (opt_.buttonVerifyTries != 0 && tries <= opt_.buttonVerifyTries) {
        return waitButton([this, pinType, pin] { return checkPin(pinType, pin); });
    }
    return checkPin(pinType, pin);
}

Bytes Card::checkPin(unsigned pinType, const std::string& pin)
{
    unsigned& tries = pinType == 1 ? triesUser_ : triesAdmin_;
    bool& verified = pinType == 1 ? userVerified_ : adminVerified_;
    if (pin == (pinType == 1 ? userPin_ : adminPin_)) {
        // Success restores the full count of tries; failure also clears the verified flag.
        tries = opt_.maxTries;
        verified = true;
        return sw(0x9000);
    }
    verified = false;
    if (tries > 0) --tries;
    return sw(retrySw(tries));
}

Bytes Card::changePin(const Apdu& a)
{
    if (a.p1 != 0x00) return sw(0x6A86);
    if (a.p2 != 1 && a.p2 != 2) return sw(0x6A88);
    const unsigned pinType = a.p2;
    // Tries are tested before openPinBlock, so a blocked PIN leaves the challenge unused.
    if ((pinType == 1 ? triesUser_ : triesAdmin_) == 0) return sw(0x6983);
    Bytes m;
    unsigned status = 0;
    if (!openPinBlock(a.data, m, status)) return sw(status);
    std::size_t pos = kChallenge;
    std::string oldPin, newPin;
    if (!field(m, pos, oldPin) || !field(m, pos, newPin) || pos != m.size() || newPin.empty()) {
        return sw(0x6A80);
    }
    auto change = [this, pinType, oldPin, newPin] {
        unsigned& tries = pinType == 1 ? triesUser_ : triesAdmin_;
        std::string& stored = pinType == 1 ? userPin_ : adminPin_;
        if (oldPin != stored) {
            if (tries > 0) --tries;
            // A wrong old PIN counts as a try, as in checkPin, but answers 0x6988 rather than a
            // retry status.
            return sw(tries == 0 ? 0x6983 : 0x6988);
        }
        // The new PIN is compared with the default user PIN for either type, but only a user PIN
        // is refused for being the default or updates defaultPinFlag_.
        const bool isDefault = newPin == tok::settings::kDefaultUserPin;
        if (pinType == 1 && isDefault && opt_.refuseDefaultNewPin) return sw(0x6A86);
        stored = newPin;
        tries = opt_.maxTries;
        if (pinType == 1) defaultPinFlag_ = isDefault;
        return sw(0x9000);
    };
    return opt_.buttonOnChange ? waitButton(change) : change();
}

Bytes Card::reload(const Apdu& a)
{
    // P1 0x01 loads a secret or unblocks a PIN; any other P1 is a PIN change.
    if (a.p1 != 0x01) return changePin(a);
    if (a.p2 != 1 && a.p2 != 2 && !isSecret(a.p2)) return sw(0x6A88);
    Bytes m;
    unsigned status = 0;
    if (!openPinBlock(a.data, m, status)) return sw(status);
    return isSecret(a.p2) ? loadSecret(a.p2, m) : unblockPin(a.p2, m);
}

Bytes Card::unblockPin(unsigned pinType, const Bytes& m)
{
    if (m.size() < kChallenge + kUnblockHeader.size() ||
        !std::equal(kUnblockHeader.begin(), kUnblockHeader.end(), m.begin() + kChallenge)) {
        return sw(0x6A80);
    }
    std::size_t pos = kChallenge + kUnblockHeader.size();
    std::string pin;
    if (!field(m, pos, pin) || pos != m.size() || pin.empty()) return sw(0x6A80);
    // Admin verification is checked after the block is opened, so an attempt without it still uses
    // up the challenge.
    if (!adminVerified_) return sw(0x6982);
    auto unblock = [this, pinType, pin] {
        (pinType == 1 ? userPin_ : adminPin_) = pin;
        (pinType == 1 ? triesUser_ : triesAdmin_) = opt_.maxTries;
        if (pinType == 1) defaultPinFlag_ = pin == tok::settings::kDefaultUserPin;
        return sw(0x9000);
    };
    return opt_.buttonOnUnblock ? waitButton(unblock) : unblock();
}

Bytes Card::loadSecret(std::uint8_t id, const Bytes& m)
{
    const std::uint8_t alg = kSecretAlgs[id - 0xA1];
    // The header repeats the object id and its algorithm: for 0xA3 the algorithm is 0x03, and the
    // value must be 16 or 24 bytes.
    const Bytes header = {id, 0x02, 0x00, 0x00, alg, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x0A};
    if (m.size() < kChallenge + header.size() ||
        !std::equal(header.begin(), header.end(), m.begin() + kChallenge)) {
        return sw(0x6A80);
    }
    std::size_t pos = kChallenge + header.size();
    std::string value;
    if (!field(m, pos, value) || pos != m.size() || !secretLengthOk(alg, value.size())) {
        return sw(0x6A80);
    }
    // A reload replaces any earlier value for the same object.
    secrets_[id] = Bytes(value.begin(), value.end());
    return sw(0x9000);
}

Bytes Card::initToken(const Apdu& a)
{
    Bytes m;
    unsigned status = 0;
    if (!openPinBlock(a.data, m, status)) return sw(status);
    std::size_t pos = kChallenge;
    std::string pin;
    if (!field(m, pos, pin) || pos != m.size() || pin.empty()) return sw(0x6A80);
    // Only the user side is reset: the admin PIN and its tries stay as they were.
    auto initialise = [this, pin] {
        slots_.clear();
        secrets_.clear();
        for (auto& f : files_) {
            const unsigned fid = f.first;
            if ((fid >= 0x0A81 && fid <= 0x0A88) || (fid >= 0x0C81 && fid <= 0x0C88)) {
                std::fill(f.second.begin(), f.second.end(), 0);
            }
        }
        userPin_ = pin;
        triesUser_ = opt_.maxTries;
        userVerified_ = false;
        defaultPinFlag_ = pin == tok::settings::kDefaultUserPin;
        return sw(0x9000);
    };
    // initStatus 0 waits for the button, 0x9000 runs at once, and any other value is returned with
    // nothing changed.
    if (opt_.initStatus == 0) return waitButton(initialise);
    if (opt_.initStatus == 0x9000) return initialise();
    return sw(opt_.initStatus);
}

Bytes Card::waitButton(std::function<Bytes()> run)
{
    // A new pending operation replaces any earlier one. With buttonPolls_ at 2, the first two
    // buttonResult polls answer 0x6F00 and the third runs the operation.
    button_.pollsLeft = buttonPolls_;
    button_.run = std::move(run);
    return sw(0x6F00);
}

Bytes Card::buttonResult()
{
    if (!button_.run) return sw(0x6985);
    if (button_.pollsLeft > 0) {
        --button_.pollsLeft;
        return sw(0x6F00);
    }
    std::function<Bytes()> run = std::move(button_.run);
    // The operation is taken out and the pending state reset before it runs, so it runs at most
    // once.
    button_ = PendingOp{};
    // buttonStatus_ is a one-shot override: it answers one completed poll, clears itself, and the
    // operation is dropped.
    if (buttonStatus_ != 0) {
        const unsigned s = buttonStatus_;
        buttonStatus_ = 0;
        return sw(s);
    }
    // A declined press drops the operation and answers 0x6A87.
    return buttonConfirms_ ? run() : sw(0x6A87);
}

}  // namespace tokemu
