// SPDX-License-Identifier: Apache-2.0
// Emulated token: the outer layer of the card: command parsing, the device
// channel (modulus, root signature, key wrap, envelope), GET RESPONSE chains
// and the APDU log. The commands inside the channel are in CardCommands.cpp.
#include "sim/card/Card.h"

#include "sim/card/Apdu.h"
#include "tok_settings.h"

#include <algorithm>
#include <mutex>

#ifndef TOKEMU_ROOT_KEY
#define TOKEMU_ROOT_KEY "sim/keys/test-root-key.pem"
#endif

namespace tokemu {

namespace {

// Key generation is slow next to everything else the card does: the keys
// of a process's cards come from a small pool made once.
const Bytes& pooledKey(unsigned slot)
{
    static std::mutex lock;
    static std::map<unsigned, Bytes> pool;
    std::lock_guard<std::mutex> guard(lock);
    Bytes& der = pool[slot];
    if (der.empty()) der = RsaKey::generate(1024).toDer();
    return der;
}

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

}  // namespace

Card::Card(const CardOptions& options) : opt_(options)
{
    chanKey_ = RsaKey::fromDer(pooledKey(0));
    pinKey_ = RsaKey::fromDer(pooledKey(1));
    userPin_ = tok::settings::kDefaultUserPin;
    adminPin_ = opt_.adminPin;
    triesUser_ = triesAdmin_ = opt_.maxTries;
    factoryFiles();
    signModulus();
}

void Card::signModulus()
{
    // The signature covers the modulus bytes as they go out (least
    // significant first); the host checks it against the root modulus.
    RsaKey root = RsaKey::fromPemFile(opt_.rootKeyPath.empty() ? TOKEMU_ROOT_KEY
                                                               : opt_.rootKeyPath);
    rootSig_ = root.valid() ? root.signSha256(reversed(chanKey_.modulus())) : Bytes(128, 0);
}

void Card::powerCycle()
{
    channelKey_.clear();
    pending_.clear();
    userVerified_ = adminVerified_ = false;
    selected_ = -1;
    lastChallenge_.clear();
    env_ = SecurityEnv{};
    button_ = PendingOp{};
    tradeText_.clear();
}

Bytes Card::process(const Bytes& raw)
{
    ApduLogEntry entry;
    entry.outer = raw;
    Bytes answer = processOuter(raw, entry);
    entry.outerAnswer = answer;
    log_.push_back(entry);
    return answer;
}

Bytes Card::processOuter(const Bytes& raw, ApduLogEntry& entry)
{
    Apdu a;
    if (!parseApdu(raw, a)) {
        pending_.clear();
        return sw(0x6700);
    }
    if (a.cla == 0x00 && a.ins == 0xC0) return getResponse(a);
    pending_.clear();
    if (a.cla != 0x00 && a.cla != 0x80) return sw(0x6E00);
    const bool channelCmd = a.cla == 0x80 && (a.ins == 0x71 || a.ins == 0x72 || a.ins == 0x74);
    if (channelCmd && opt_.clearToken) return sw(0x6D00);
    if (channelCmd && a.ins == 0x71 && a.p2 == 0x02) return deferIfLong(readChannelModulus(a));
    if (channelCmd && a.ins == 0x71 && a.p2 == 0x01) return deferIfLong(readRootSignature());
    if (channelCmd && a.ins == 0x72) return setChannelKey(a);
    if (channelCmd && a.ins == 0x74) return deferIfLong(envelope(a, entry));
    if (channelCmd) return sw(0x6A86);
    if (opt_.strict && !channelKey_.empty()) return sw(0x6982);
    return deferIfLong(dispatch(a));
}

Bytes Card::deferIfLong(Bytes answer)
{
    const std::size_t dataLen = answer.size() - 2;
    if (opt_.getResponseThreshold == 0 || swOf(answer) != 0x9000 || dataLen == 0 ||
        dataLen < opt_.getResponseThreshold) {
        return answer;
    }
    answer.resize(dataLen);
    pending_ = answer;
    return sw(0x6100 | (dataLen & 0xFF));
}

Bytes Card::getResponse(const Apdu& a)
{
    if (pending_.empty()) return sw(0x6985);
    if (opt_.endlessGetResponse) return sw(0x6100 | (pending_.size() & 0xFF));
    if (!a.hasLe || (a.le & 0xFF) != (pending_.size() & 0xFF)) {
        pending_.clear();
        return sw(0x6700);
    }
    Bytes out = std::move(pending_);
    pending_.clear();
    return withSw(std::move(out), 0x9000);
}

Bytes Card::readChannelModulus(const Apdu&)
{
    // A new set-up starts from nothing: no key, no verified PIN.
    channelKey_.clear();
    userVerified_ = adminVerified_ = false;
    env_ = SecurityEnv{};
    button_ = PendingOp{};
    Bytes n = reversed(chanKey_.modulus());
    if (opt_.modulusAnswerLength) n.resize(opt_.modulusAnswerLength, 0);
    return withSw(n, 0x9000);
}

Bytes Card::readRootSignature()
{
    Bytes s = reversed(rootSig_);
    if (opt_.badRootSignature && !s.empty()) s[0] ^= 0x01;
    return withSw(s, 0x9000);
}

Bytes Card::setChannelKey(const Apdu& a)
{
    if (a.data.size() != 128) return sw(0x6700);
    Bytes b;
    if (!chanKey_.rawPrivate(reversed(a.data), b)) return sw(0x6A80);
    b = reversed(b);  // b[0] is the least significant byte
    if (b[127] != 0x00 || b[126] != 0x02) return sw(0x6A80);
    int s = 125;
    while (s >= 0 && b[s] != 0x00) {
        if (opt_.strictFiller && s > 16 && b[s] != 0x80) return sw(0x6A80);
        --s;
    }
    if (s != 16) return sw(0x6A80);
    channelKey_.assign(b.begin(), b.begin() + 16);
    return sw(0x9000);
}

Bytes Card::envelope(const Apdu& a, ApduLogEntry& entry)
{
    const Bytes& c = a.data;
    if (c.size() < 8 || c.size() % 8 != 0) return sw(0x6700);
    if (channelKey_.empty()) return sw(0x6985);
    Bytes p = des3Ecb(channelKey_, c, false);
    const unsigned pad = p.empty() ? 0 : p.back();
    if (pad < 1 || pad > 8 ||
        !std::all_of(p.end() - pad, p.end(), [pad](std::uint8_t v) { return v == pad; })) {
        return sw(0x6A80);
    }
    p.resize(p.size() - pad);
    entry.wrapped = true;
    entry.inner = p;
    // Content that is no command of ours is refused like a bad padding: an
    // envelope under another key opens to noise, whose padding passes now
    // and then, and must not be run.
    Apdu inner;
    if (!parseApdu(p, inner) || (inner.cla != 0x00 && inner.cla != 0x80)) return sw(0x6A80);
    Bytes r = dispatch(inner);
    entry.innerAnswer = r;
    return withSw(sealAnswer(std::move(r)), 0x9000);
}

Bytes Card::sealAnswer(Bytes r)
{
    const EnvelopeFault fault = envelopeFault_;
    envelopeFault_ = EnvelopeFault::None;
    if (fault == EnvelopeFault::NoInnerStatus) r.clear();
    std::size_t padOut = 8 - r.size() % 8;
    r.insert(r.end(), padOut, static_cast<std::uint8_t>(padOut));
    if (fault == EnvelopeFault::BadPadding) r.back() = 9;
    Bytes c = des3Ecb(channelKey_, r, true);
    if (fault == EnvelopeFault::Unaligned) c.pop_back();
    return c;
}

}  // namespace tokemu
