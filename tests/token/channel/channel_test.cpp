// SPDX-License-Identifier: Apache-2.0
// The device channel end to end: the token library's connect, set-up and
// protected commands against an emulated token, checked from the card's
// APDU log.
#include "sim/card/Apdu.h"
#include "sim/card/ossl.h"
#include "sim/fixture/EmuTest.h"
#include "tok_settings.h"
#include "token/card/c_card.h"
#include "token/channel/dev_channel.h"
#include "token/channel/dev_channel_internal.h"

#include <openssl/bn.h>

#include <algorithm>
#include <cstring>

namespace {

using tokemu::ApduLogEntry;
using tokemu::Bytes;
using tokemu::CardOptions;

// These convert between the library's ByteArray and the emulator's byte vector in both directions.
Bytes bytesOf(const ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }
ByteArray arrayOf(const Bytes& b) { return ByteArray(b.data(), static_cast<unsigned>(b.size())); }

class Channel : public tokemu::EmuTest {
protected:
    // Plugs a token at /dev/sg3, connects and resets; returns the reset result.
    int open(const CardOptions& card = {})
    {
        // The token is plugged as device 3, which is why the path below is /dev/sg3.
        EXPECT_EQ(plugToken(3, card), 0);
        DeviceDescription d;
        d._path = "/dev/sg3";
        d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
        EXPECT_EQ(dev_connectDevice(d, handle_), 0);
        // Reset is where the channel is set up. Tests read the channel and PIN keys off the handle
        // only after this call.
        return dev_resetDevice(handle_);
    }
    void TearDown() override
    {
        // A test that has already disconnected leaves the transport null, so it is not
        // disconnected twice.
        if (handle_._hTransport) {
            EXPECT_EQ(dev_disconnectDevice(handle_), 0);
        }
        // The CDB check runs only when a bus with at least one device exists.
        if (bus_ && bus_->count() > 0) {
            EXPECT_TRUE(bus().violations(0).empty()) << "only the two vendor CDBs may be sent";
        }
        EmuTest::TearDown();
    }
    int send(const Bytes& apdu, Bytes& data)
    {
        ByteArray out;
        // Returns the status from dev_sendCommand and replaces the data with whatever answer came
        // back.
        const int rc = dev_sendCommand(handle_, arrayOf(apdu), out);
        data = bytesOf(out);
        return rc;
    }
    std::vector<ApduLogEntry> log() { return bus().apduLog(0); }
    // Index of the entry after the one that set the channel key.
    std::size_t afterSetup(const std::vector<ApduLogEntry>& l)
    {
        // Finds the first entry whose outer instruction byte is 0x72 and returns the index after
        // it. With no such entry it returns the log size, so loops over the later entries do
        // nothing.
        auto it = std::find_if(l.begin(), l.end(),
                               [](const ApduLogEntry& e) { return e.outer[1] == 0x72; });
        return it == l.end() ? l.size() : static_cast<std::size_t>(it - l.begin()) + 1;
    }

    DeviceHandle handle_;
    const Bytes kDevInfo{0x80, 0x30, 0x00, 0x00, 0x00};
};

TEST_F(Channel, SetsUpTheChannelAndWrapsEveryLaterCommand)
{
    ASSERT_EQ(open(), 0);
    // The handle holds a 16-byte channel key after set-up.
    EXPECT_EQ(handle_._channelKey.length(), 16u);
    Bytes cardKey, pinModulus;
    bus().withCard(0, [&](tokemu::Card& c) {
        cardKey = c.channelKey();
        pinModulus = c.pinKeyModulus();
    });
    EXPECT_EQ(cardKey, bytesOf(handle_._channelKey.toByteArray()));
    // The card keeps the PIN key modulus in the opposite byte order to the handle, so it is
    // reversed before comparing.
    std::reverse(pinModulus.begin(), pinModulus.end());
    EXPECT_EQ(bytesOf(handle_._tokenPinKey.toByteArray()), pinModulus);
    EXPECT_TRUE(handle_._pinKeyPair.usable());

    Bytes data;
    EXPECT_EQ(send(kDevInfo, data), 0x9000);
    ASSERT_EQ(data.size(), 64u);
    // Bytes 25 to 40 of the 64-byte device information hold the emulated token's 16-character
    // serial.
    EXPECT_EQ(std::string(data.begin() + 25, data.begin() + 41), "EMU0000000000001");
    // A card status other than 9000, here 6A82 for an absent file, comes back through the channel
    // unchanged.
    EXPECT_EQ(send({0x00, 0xA4, 0x00, 0x00, 0x02, 0x99, 0x99}, data), 0x6A82);

    const auto l = log();
    const std::size_t first = afterSetup(l);
    // Three set-up commands come first. Then the token PIN key read and the two commands make six
    // entries in all.
    ASSERT_EQ(first, 3u) << "80 71 00 02, 80 71 00 01, 80 72";
    ASSERT_EQ(l.size(), 6u) << "then the token PIN key and the two commands";
    // Every command after set-up goes out wrapped, with outer instruction 0x74.
    for (std::size_t i = first; i < l.size(); ++i) {
        EXPECT_TRUE(l[i].wrapped) << i;
        EXPECT_EQ(l[i].outer[1], 0x74) << i;
    }
    EXPECT_EQ(l[3].inner, (Bytes{0x80, 0xB1, 0x02, 0x62, 0x00}));
    EXPECT_EQ(l[4].inner, kDevInfo);
}

TEST_F(Channel, PadsEveryLengthAndUsesAThreeByteLcFrom256)
{
    ASSERT_EQ(open(), 0);
    struct Case {
        std::size_t apduLen, cipherLen, lcBytes;
    };
    // The ciphertext is the APDU length rounded up to the next multiple of 8, and it always grows
    // by 1 to 8 bytes: 8 becomes 16 and 247 becomes 248. Up to 248 bytes of ciphertext use a
    // one-byte Lc; 256 and above use 00 followed by two length bytes.
    for (const Case& c : {Case{1, 8, 1}, Case{7, 8, 1}, Case{8, 16, 1}, Case{9, 16, 1},
                          Case{247, 248, 1}, Case{248, 256, 3}, Case{263, 264, 3}}) {
        SCOPED_TRACE(c.apduLen);
        // A write into P2 with an extended Lc where the length allows.
        Bytes apdu(c.apduLen, 0x5A);
        // From 8 bytes on, the inner APDU gets a real extended-Lc header covering its apduLen - 7
        // data bytes. Shorter cases are filler only.
        if (c.apduLen >= 8) {
            const std::size_t n = c.apduLen - 7;
            apdu = {0x00, 0xD6, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(n >> 8),
                    static_cast<std::uint8_t>(n)};
            apdu.resize(c.apduLen, 0x5A);
        }
        Bytes data;
        send(apdu, data);
        const ApduLogEntry e = log().back();
        ASSERT_TRUE(e.wrapped);
        EXPECT_EQ(e.inner, apdu);
        // The outer APDU is four header bytes, then the Lc bytes, then the ciphertext.
        ASSERT_EQ(e.outer.size(), 4 + c.lcBytes + c.cipherLen);
        if (c.lcBytes == 1) {
            EXPECT_EQ(e.outer[4], c.cipherLen);
        } else {
            EXPECT_EQ(e.outer[4], 0);
            EXPECT_EQ((e.outer[5] << 8) | e.outer[6], static_cast<int>(c.cipherLen));
        }
    }
}

TEST_F(Channel, GetResponseIsNeverWrapped)
{
    CardOptions o;
    o.getResponseThreshold = 64;  // the modulus, the signature and the envelopes all wait
    ASSERT_EQ(open(o), 0);
    Bytes data;
    EXPECT_EQ(send(kDevInfo, data), 0x9000);
    EXPECT_EQ(data.size(), 64u);
    const auto l = log();
    ASSERT_GE(l.size(), 2u);
    // Set-up's second entry is a plain GET RESPONSE for 0x80 = 128 bytes, the modulus.
    EXPECT_EQ(l[1].outer, (Bytes{0x00, 0xC0, 0x00, 0x00, 0x80})) << "set-up fetches the modulus";
    EXPECT_EQ(l.back().outer, (Bytes{0x00, 0xC0, 0x00, 0x00, 0x48}));
    // The GET RESPONSE that fetches the wrapped answer also goes out unwrapped.
    EXPECT_FALSE(l.back().wrapped);
    // A caller's own GET RESPONSE goes out as it is, also with the key set.
    EXPECT_EQ(send({0x00, 0xC0, 0x00, 0x00, 0x10}, data), 0x6985);
    EXPECT_EQ(log().back().outer, (Bytes{0x00, 0xC0, 0x00, 0x00, 0x10}));
}

TEST_F(Channel, GetResponseChainsAreBounded)
{
    ASSERT_EQ(open(), 0);
    bus().withCard(0, [](tokemu::Card& c) {
        // The card now answers every command with yet another GET RESPONSE. The library gives up
        // after eight and returns -1.
        c.options().getResponseThreshold = 8;
        c.options().endlessGetResponse = true;
        c.clearLog();
    });
    Bytes data;
    EXPECT_EQ(send(kDevInfo, data), -1);
    EXPECT_EQ(log().size(), 9u) << "the command and eight GET RESPONSE";
}

TEST_F(Channel, EveryConnectionCarriesTheHostPinKeyPair)
{
    ASSERT_EQ(open(), 0);
    const PinKeyPair& k = handle_._pinKeyPair;
    ASSERT_TRUE(k.usable());
    BN_CTX* ctx = BN_CTX_new();
    // The primes are 64 bytes each and the modulus is 128, so the product check and the 1024-bit
    // check pin down the pair's shape.
    BIGNUM* p = BN_bin2bn(k.prime1, 64, nullptr);
    BIGNUM* q = BN_bin2bn(k.prime2, 64, nullptr);
    BIGNUM* n = BN_bin2bn(k.modulus, 128, nullptr);
    BIGNUM* pq = BN_new();
    BN_mul(pq, p, q, ctx);
    EXPECT_EQ(BN_cmp(pq, n), 0) << "modulus = first prime * second prime";
    EXPECT_EQ(BN_num_bits(n), 1024);
    for (BIGNUM* b : {p, q, n, pq}) BN_free(b);
    BN_CTX_free(ctx);

    DeviceHandle second;
    DeviceDescription d = handle_._description;
    // A second handle to the same device must receive a byte-identical pair.
    ASSERT_EQ(dev_connectDevice(d, second), 0);
    ASSERT_EQ(dev_resetDevice(second), 0);
    EXPECT_EQ(std::memcmp(&second._pinKeyPair, &k, sizeof k), 0) << "one pair per process";
    EXPECT_EQ(dev_disconnectDevice(second), 0);
}

TEST_F(Channel, RefusesAnAnswerThatDoesNotOpen)
{
    ASSERT_EQ(open(), 0);
    for (auto fault : {tokemu::EnvelopeFault::BadPadding, tokemu::EnvelopeFault::Unaligned,
                       tokemu::EnvelopeFault::NoInnerStatus}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // Each envelope fault makes the next exchange fail with -1.
        bus().withCard(0, [fault](tokemu::Card& c) { c.failNextEnvelope(fault); });
        Bytes data{0x42};
        EXPECT_EQ(send(kDevInfo, data), -1);
    }
    // A protected answer with a status other than 9000 leaves the data alone.
    bus().withCard(0, [](tokemu::Card& c) { c.options().clearToken = true; });
    ByteArray keep("keep");
    // Status 6D00 comes back and the caller's buffer keeps "keep".
    EXPECT_EQ(dev_sendCommand(handle_, arrayOf(kDevInfo), keep), 0x6D00);
    EXPECT_EQ(keep, ByteArray("keep"));
}

TEST_F(Channel, TokenWithoutChannelWorksInClear)
{
    CardOptions o;
    // The token has no channel and no PIN key. The handle's token PIN key is then 128 zero bytes,
    // while the host pair is still made.
    o.clearToken = true;
    o.noPinKey = true;
    ASSERT_EQ(open(o), 0);
    EXPECT_TRUE(handle_._channelKey.isEmpty());
    EXPECT_EQ(handle_._tokenPinKey.toByteArray(), ByteArray(static_cast<unsigned char>(0), 128));
    EXPECT_TRUE(handle_._pinKeyPair.usable()) << "PIN entry needs the key pair here too";
    Bytes data;
    EXPECT_EQ(send(kDevInfo, data), 0x9000);
    EXPECT_EQ(data.size(), 64u);
    // Nothing is wrapped, and the last command goes out exactly as given.
    for (const auto& e : log()) EXPECT_FALSE(e.wrapped);
    EXPECT_EQ(log().back().outer, kDevInfo);
}

TEST_F(Channel, RefusesAModulusWithoutTheRootSignature)
{
    CardOptions bad;
    bad.badRootSignature = true;
    CardOptions shortModulus;
    shortModulus.modulusAnswerLength = 127;
    // Each case runs its own set-up and tear-down, so every case starts on a freshly plugged token
    // with a blank handle.
    for (const CardOptions& o : {bad, shortModulus}) {
        SetUp();
        handle_ = DeviceHandle();
        // Set-up fails with DEV_ERR_CHANNEL_SETUP, no 0x72 command is ever logged, and
        // disconnecting still succeeds.
        EXPECT_EQ(open(o), DEV_ERR_CHANNEL_SETUP);
        EXPECT_TRUE(handle_._channelKey.isEmpty());
        for (const auto& e : log()) EXPECT_NE(e.outer[1], 0x72) << "the key never goes out";
        EXPECT_EQ(dev_disconnectDevice(handle_), 0);
        TearDown();
    }
}

TEST_F(Channel, TransportFailuresPassUp)
{
    ASSERT_EQ(open(), 0);
    Bytes data;
    // A check condition on send returns -1, an ioctl error on read returns -2, and a short read
    // returns some status other than 9000. The final send shows the connection still works
    // afterwards.
    bus().failNext(0, tokemu::Fault::CheckCondition, tokemu::Phase::Send);
    EXPECT_EQ(send(kDevInfo, data), -1);
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Read);
    EXPECT_EQ(send(kDevInfo, data), -2);
    bus().failNext(0, tokemu::Fault::ShortRead, tokemu::Phase::Read);
    EXPECT_NE(send(kDevInfo, data), 0x9000) << "an envelope cut short is no success";
    EXPECT_EQ(send(kDevInfo, data), 0x9000);
}

TEST_F(Channel, ConnectAndDisconnect)
{
    DeviceDescription empty;
    // An empty path and a path with no device both fail, and the handle is left without a
    // transport.
    EXPECT_EQ(dev_connectDevice(empty, handle_), DEV_ERR_EMPTY_PATH);
    DeviceDescription missing;
    missing._path = "/dev/sg42";
    missing._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    EXPECT_EQ(dev_connectDevice(missing, handle_), -1);
    EXPECT_EQ(handle_._hTransport, nullptr);

    ASSERT_EQ(open(), 0);
    // Disconnect clears the transport and both keys.
    EXPECT_EQ(dev_disconnectDevice(handle_), 0);
    EXPECT_EQ(handle_._hTransport, nullptr);
    EXPECT_TRUE(handle_._channelKey.isEmpty());
    EXPECT_TRUE(handle_._tokenPinKey.isEmpty());
}

// What a recording of the USB traffic gives away: with one key for every
// connection, the key of any one session opens the envelopes of all others,
// PIN verification included.
TEST_F(Channel, EveryConnectionHasAFreshKeyThatOpensNoOtherConnection)
{
    // The test runs only when the setting's first byte is zero.
    if (tok::settings::kChannelKey[0] != 0) GTEST_SKIP() << "built with a fixed channel key";
    ASSERT_EQ(open(), 0);
    struct Session {
        Bytes key, wrappedKey, devInfo, verify, verifyInner;
    };
    std::vector<Session> sessions;
    for (int i = 0; i < 2; ++i) {
        // The second session disconnects, then reconnects and resets the same device, so set-up
        // runs again.
        if (i > 0) {
            ASSERT_EQ(dev_disconnectDevice(handle_), 0);
            DeviceDescription d;
            d._path = "/dev/sg3";
            d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
            ASSERT_EQ(dev_connectDevice(d, handle_), 0);
            ASSERT_EQ(dev_resetDevice(handle_), 0);
        }
        // The log is cleared so that entry 0 is this session's device information command and the
        // last entry is the PIN check.
        bus().withCard(0, [](tokemu::Card& c) { c.clearLog(); });
        Bytes data;
        ASSERT_EQ(send(kDevInfo, data), 0x9000);
        UKeyPin pin;
        pin = ByteArray(tok::settings::kDefaultUserPin);
        ASSERT_EQ(c_verifyPin(handle_, PIN_TYPE_USER, pin), 0x9000);
        const auto l = log();
        ASSERT_GE(l.size(), 3u);
        Session s{bytesOf(handle_._channelKey.toByteArray()),
                  bytesOf(handle_._wrappedChannelKey), l[0].outer, l.back().outer,
                  l.back().inner};
        ASSERT_EQ(s.verifyInner[1], 0x20) << "the last command verifies the PIN";
        bus().withCard(0, [&](tokemu::Card& c) { EXPECT_EQ(c.channelKey(), s.key); });
        sessions.push_back(s);
    }
    const Session& a = sessions[0];
    const Session& b = sessions[1];
    // The keys, the wrapped keys, and the ciphertexts of the same two commands must all differ
    // between sessions.
    EXPECT_NE(a.key, b.key);
    EXPECT_NE(a.wrappedKey, b.wrappedKey);
    EXPECT_NE(a.devInfo, b.devInfo) << "one command, two ciphertexts";
    EXPECT_NE(a.verify, b.verify);
    // The first session's key does not open the second's PIN verification.
    const Bytes body(b.verify.begin() + 5, b.verify.end());
    const Bytes opened = tokemu::des3Ecb(a.key, body, false);
    EXPECT_NE(Bytes(opened.begin(), opened.begin() + b.verifyInner.size()), b.verifyInner);
}

TEST_F(Channel, TheKeySettingIsUsedOnlyWhenSet)
{
    ByteArrayBuffer key(32);
    // A non-empty setting is used as the key just as given.
    ASSERT_TRUE(channelKeyForSetup("3141592653589793", key));
    EXPECT_EQ(key.toByteArray(), ByteArray("3141592653589793"));
    ByteArrayBuffer first(32), second(32);
    // An empty setting yields 16 bytes, and two calls yield different keys.
    ASSERT_TRUE(channelKeyForSetup("", first));
    ASSERT_TRUE(channelKeyForSetup("", second));
    EXPECT_EQ(first.length(), 16u);
    EXPECT_EQ(second.length(), 16u);
    EXPECT_NE(first.toByteArray(), second.toByteArray());
}

// The token keeps the key of the connection set up last. A connection whose
// envelope it refuses hands it its own key again and repeats the command;
// the command is not run twice.
TEST_F(Channel, AConnectionWhoseKeyWasReplacedHandsItAgain)
{
    if (tok::settings::kChannelKey[0] != 0) GTEST_SKIP() << "built with a fixed channel key";
    ASSERT_EQ(open(), 0);
    DeviceHandle other;
    // Setting up a second connection to the same device makes the token keep that connection's key
    // instead of handle_'s.
    ASSERT_EQ(dev_connectDevice(handle_._description, other), 0);
    ASSERT_EQ(dev_resetDevice(other), 0);
    ASSERT_NE(other._channelKey.toByteArray(), handle_._channelKey.toByteArray());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bus().withCard(0, [](tokemu::Card& c) { c.clearLog(); });
        Bytes data;
        EXPECT_EQ(send(kDevInfo, data), 0x9000);
        EXPECT_EQ(data.size(), 64u);
        const auto l = log();
        // The envelope is refused with 6A80, then the wrapped key is sent again after a five-byte
        // header, then the command is repeated.
        ASSERT_EQ(l.size(), 3u) << "refused envelope, the key again, the command again";
        EXPECT_EQ(l[0].outerAnswer, (Bytes{0x6A, 0x80}));
        EXPECT_FALSE(l[0].wrapped);
        EXPECT_EQ(Bytes(l[1].outer.begin() + 5, l[1].outer.end()),
                  bytesOf(handle_._wrappedChannelKey));
        EXPECT_EQ(l[2].inner, kDevInfo);
        EXPECT_EQ(send(kDevInfo, data), 0x9000);
        // While the key holds, the next command adds just one entry.
        EXPECT_EQ(log().size(), 4u) << "the key holds until the other connection speaks";
        // The other connection takes the token back in the same way.
        ByteArray otherData;
        // The other connection takes the token back the same way, so the next round again begins
        // with handle_ refused.
        EXPECT_EQ(dev_sendCommand(other, arrayOf(kDevInfo), otherData), 0x9000);
    }
    // A token that lost its key (power cycle) is handed it again too.
    bus().withCard(0, [](tokemu::Card& c) { c.powerCycle(); });
    Bytes data;
    EXPECT_EQ(send(kDevInfo, data), 0x9000);
    EXPECT_EQ(dev_disconnectDevice(other), 0);
}

}  // namespace
