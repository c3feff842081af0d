// SPDX-License-Identifier: Apache-2.0
// Emulated token: the card model. A plain class with no I/O: one command APDU
// in, data || status word out. It plays the card's side of the device channel
// (80 71 / 80 72 / 80 74 / GET RESPONSE) and of the commands the token library
// sends, and keeps an APDU log of the outer and the unwrapped inner commands.
// Not thread-safe: the bus serialises access.
#pragma once

#include "sim/card/ossl.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <string>

namespace tokemu {

struct Apdu;

/// How the card behaves where tokens differ or a test wants a fault.
struct CardOptions {
    bool clearToken = false;       // no device channel: 80 71 00 02 gives 6D00
    bool noPinKey = false;         // 80 B1 02 62 gives 6D00
    bool badRootSignature = false; // the modulus signature does not verify
    unsigned modulusAnswerLength = 0;  // 0: 128; else the modulus answer is cut/padded
    bool strict = true;            // once keyed, clear commands get 6982
    bool strictFiller = false;     // wrap filler must be 0x80 (else any non-zero)
    unsigned getResponseThreshold = 0;  // answers of >= T data bytes go via 61xx; 0 = off
    bool endlessGetResponse = false;    // GET RESPONSE answers 61xx again, forever
    std::uint8_t pieceSelector = 0;     // device information byte 7
    std::uint8_t infoByte8 = 0x01;
    unsigned deviceInfoLength = 64;     // the device-information answer is cut to this
    unsigned challengeLength = 0;       // 0: GET CHALLENGE answers what was asked; else this many
    std::string serial = "EMU0000000000001";  // 16 ASCII characters
    std::string adminPin = "12345678";
    unsigned maxTries = 6;
    unsigned certFileSize = 4096;
    std::string rootKeyPath;       // empty: the committed test root key

    // Policies where tokens differ (see the card's PIN and signing commands).
    bool requirePin = true;          // keys, private operations and key files need the user PIN
    unsigned buttonVerifyTries = 2;  // verify waits for the button when tries <= this (0: never)
    bool buttonOnChange = true;      // a PIN change waits for the button
    bool buttonOnUnblock = false;    // an unblock waits for the button
    bool refuseDefaultNewPin = true; // changing the user PIN to the default gives 6A86
    bool keyGenNeedsChangedPin = false;  // key generation gives 6A86 while the PIN is default
    bool tradeNeedsChangedPin = true;    // screen signing gives 6985 while the PIN is default
    bool tradeWithoutButton = false;     // screen signing answers the signature at once
    unsigned keyGenStatus = 0x9000;  // 00 46: 9000 generates; any other status (6A87: refused
                                     // on the token's button) is answered and changes nothing
    unsigned publicKeyReadStatus = 0x9000;  // fault: a key pair's public-key read answers this
    unsigned initStatus = 0;  // 80 F4: 0 waits for the button; 9000 initialises at once;
                              // any other status is answered and changes nothing
    std::string tradeUserId = "1234567812345678";  // SM2 screen signing: e = SM3(Z || text)
};

/// A key-pair slot 0x81..0x88.
struct KeySlot {
    std::uint8_t alg = 0xD1;  // reported even while the slot is empty
    RsaKey rsa;
    Sm2Key sm2;
    bool present() const { return rsa.valid() || sm2.valid(); }
};

/// The last security environment (80 22).
struct SecurityEnv {
    enum Kind { None, Encrypt, Decrypt, Sign, VerifyRsa, VerifySm2, Z, Trade, Pkcs10 };
    Kind kind = None;
    std::uint8_t id = 0;
    std::uint8_t alg = 0;
    bool cbc = false;
    Bytes data;  // the IV of a CBC cipher, or the digest of an SM2 check
};

/// An operation waiting for the token's button; run decides it on confirm.
struct PendingOp {
    unsigned pollsLeft = 0;
    std::function<Bytes()> run;
};

/// A one-shot fault in the next protected answer the card sends.
enum class EnvelopeFault { None, BadPadding, Unaligned, NoInnerStatus };

/// One command as it crossed the bus, and the command inside an envelope.
struct ApduLogEntry {
    Bytes outer;
    Bytes outerAnswer;
    bool wrapped = false;   // outer was 80 74 and opened
    Bytes inner;
    Bytes innerAnswer;
};

class Card {
public:
    explicit Card(const CardOptions& options = {});

    /// One APDU; returns data || SW1 SW2.
    Bytes process(const Bytes& apdu);
    /// Power cycle: the channel key, security state and pending data go.
    void powerCycle();

    /// State (PINs, tries, files, keys, serial) to and from a text file.
    bool save(const std::string& path) const;
    bool load(const std::string& path);

    CardOptions& options() { return opt_; }
    const std::vector<ApduLogEntry>& apduLog() const { return log_; }
    void clearLog() { log_.clear(); }
    const Bytes* file(std::uint16_t fid) const;
    bool setFile(std::uint16_t fid, const Bytes& content);
    const Bytes& channelKey() const { return channelKey_; }
    Bytes channelModulus() const { return chanKey_.modulus(); }
    Bytes pinKeyModulus() const { return pinKey_.modulus(); }
    bool defaultPinFlag() const { return defaultPinFlag_; }
    void failNextEnvelope(EnvelopeFault f) { envelopeFault_ = f; }
    /// The user's next answer on the token's button, given after polls polls.
    void setButton(bool confirm, unsigned polls)
    {
        buttonConfirms_ = confirm;
        buttonPolls_ = polls;
    }
    /// The next button decision answers this status instead (e.g. 6987).
    void injectButtonStatus(unsigned sw) { buttonStatus_ = sw; }
    bool buttonPending() const { return static_cast<bool>(button_.run); }
    const KeySlot* keySlot(std::uint8_t id) const;
    const Bytes* secretValue(std::uint8_t id) const;
    unsigned tries(unsigned pinType) const { return pinType == 2 ? triesAdmin_ : triesUser_; }
    bool userVerified() const { return userVerified_; }
    std::uint8_t charset() const { return charset_; }
    std::uint8_t language() const { return language_; }

private:
    Bytes processOuter(const Bytes& raw, ApduLogEntry& entry);
    Bytes deferIfLong(Bytes answer);
    Bytes getResponse(const Apdu& a);
    Bytes readChannelModulus(const Apdu& a);
    Bytes readRootSignature();
    Bytes setChannelKey(const Apdu& a);
    Bytes envelope(const Apdu& a, ApduLogEntry& entry);
    Bytes sealAnswer(Bytes innerAnswer);
    Bytes dispatch(const Apdu& a);
    Bytes selectFile(const Apdu& a);
    Bytes readBinary(const Apdu& a);
    Bytes updateBinary(const Apdu& a);
    Bytes getChallenge(const Apdu& a);
    Bytes deviceInfo();
    Bytes objectInfo(const Apdu& a);
    Bytes readPublicKey(const Apdu& a);
    void factoryFiles();
    void signModulus();
    bool loadSlot(std::istream& in);

    // PINs (CardPin.cpp).
    bool openPinBlock(const Bytes& block, Bytes& m, unsigned& sw);
    Bytes verifyPin(const Apdu& a);
    Bytes checkPin(unsigned pinType, const std::string& pin);
    Bytes changePin(const Apdu& a);
    Bytes reload(const Apdu& a);
    Bytes unblockPin(unsigned pinType, const Bytes& m);
    Bytes loadSecret(std::uint8_t id, const Bytes& m);
    Bytes initToken(const Apdu& a);
    Bytes waitButton(std::function<Bytes()> run);
    Bytes buttonResult();
    bool pinOk() const { return !opt_.requirePin || userVerified_; }

    // Keys (CardKeys.cpp).
    Bytes generateKey(const Apdu& a);
    Bytes importKey(const Apdu& a);
    Bytes clearContent(const Apdu& a);
    KeySlot* slotOf(std::uint8_t id);

    // Security environments and 80 2A (CardCrypto.cpp, CardSign.cpp).
    Bytes setEnvironment(const Apdu& a);
    Bytes perform(const Apdu& a);
    Bytes encipher(const Apdu& a, bool encrypt);
    Bytes symmetric(const Bytes& data, bool encrypt);
    Bytes sign(const Apdu& a);
    Bytes verifySignature(const Apdu& a);
    Bytes computeZ(const Apdu& a);
    Bytes tradePiece(const Apdu& a);
    Bytes tradeSignature(std::uint8_t id, std::uint8_t alg, const Bytes& text);
    Bytes display(const Apdu& a);
    Bytes pkcs10();

    CardOptions opt_;
    RsaKey chanKey_;
    RsaKey pinKey_;
    Bytes rootSig_;          // big-endian
    Bytes channelKey_;       // 16 bytes once set up
    Bytes pending_;          // answer waiting for GET RESPONSE
    bool userVerified_ = false;
    bool adminVerified_ = false;
    std::string userPin_;
    std::string adminPin_;
    unsigned triesUser_ = 0;
    unsigned triesAdmin_ = 0;
    bool defaultPinFlag_ = true;
    Bytes lastChallenge_;
    std::map<std::uint16_t, Bytes> files_;
    int selected_ = -1;
    EnvelopeFault envelopeFault_ = EnvelopeFault::None;
    bool buttonConfirms_ = true;
    unsigned buttonPolls_ = 2;
    unsigned buttonStatus_ = 0;
    PendingOp button_;
    std::map<std::uint8_t, KeySlot> slots_;
    std::map<std::uint8_t, Bytes> secrets_;
    SecurityEnv env_;
    Bytes tradeText_;
    std::uint8_t charset_ = 0;
    std::uint8_t language_ = 0;
    std::vector<ApduLogEntry> log_;
};

}  // namespace tokemu
