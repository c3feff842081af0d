// SPDX-License-Identifier: Apache-2.0
// The emulated card on its own: APDU in, data || SW out. The host side of
// the channel is played here with OpenSSL so the card is checked against an
// outside reference, not against the token library it serves.
#include "sim/card/Apdu.h"
#include "sim/card/Card.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>

namespace {

using tokemu::Bytes;
using tokemu::Card;
using tokemu::CardOptions;
using tokemu::swOf;

// The argument is taken by value, so the caller's vector is left unchanged; this converts between
// the card's little-endian wire order and OpenSSL's big-endian order.
Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

// m^65537 mod n on big-endian numbers, by OpenSSL's BN.
Bytes modExp65537(const Bytes& m, const Bytes& n)
{
    // This is unpadded RSA; the result is left-padded to the modulus length. m is recovered only
    // if it is below n, which holds for a block starting with 00.
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* bm = BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr);
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* be = BN_new();
    BIGNUM* r = BN_new();
    BN_set_word(be, 65537);
    BN_mod_exp(r, bm, be, bn, ctx);
    Bytes out(n.size());
    BN_bn2binpad(r, out.data(), static_cast<int>(out.size()));
    BN_free(bm);
    BN_free(bn);
    BN_free(be);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

// This 16-byte channel key is the default key for wrapCommand and envelope, and the test compares
// card.channelKey() against it.
const Bytes kKey = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6'};

// 80 72 with the key wrapped as the host does: block 00 02 filler 00 rev(key).
Bytes wrapCommand(Card& card, std::uint8_t filler = 0x80, const Bytes& key = kKey)
{
    // For a 16-byte key the block is 2 header bytes, 128 - 3 - 16 = 109 filler bytes, a 00
    // separator and the reversed key, 128 bytes in all.
    Bytes block = {0x00, 0x02};
    block.insert(block.end(), 128 - 3 - key.size(), filler);
    block.push_back(0x00);
    const Bytes rk = reversed(key);
    block.insert(block.end(), rk.begin(), rk.end());
    // Lc 0x80 is the 128 ciphertext bytes, turned back to little-endian after the big-endian
    // exponentiation with the card's channel modulus.
    Bytes cmd = {0x80, 0x72, 0x00, 0x00, 0x80};
    const Bytes c = reversed(modExp65537(block, card.channelModulus()));
    cmd.insert(cmd.end(), c.begin(), c.end());
    return cmd;
}

Bytes envelope(const Bytes& apdu, const Bytes& key = kKey)
{
    Bytes p = apdu;
    // Padding is always added and lies between 1 and 8 bytes: a 5-byte APDU gets three bytes of
    // value 3, and an 8-byte APDU gets a whole block of eights.
    const std::size_t pad = 8 - p.size() % 8;
    p.insert(p.end(), pad, static_cast<std::uint8_t>(pad));
    const Bytes c = tokemu::des3Ecb(key, p, true);
    Bytes cmd = {0x80, 0x74, 0x00, 0x00};
    cmd.reserve(7 + c.size());
    // Below 256 bytes a one-byte Lc is used; otherwise the extended form is used, a 00 followed by
    // the length as two big-endian bytes.
    if (c.size() < 256) {
        cmd.push_back(static_cast<std::uint8_t>(c.size()));
    } else {
        cmd.push_back(0x00);
        cmd.push_back(static_cast<std::uint8_t>(c.size() >> 8));
        cmd.push_back(static_cast<std::uint8_t>(c.size()));
    }
    cmd.insert(cmd.end(), c.begin(), c.end());
    return cmd;
}

TEST(CardModel, RefusesMalformedCommands)
{
    Card card;
    struct Case {
        Bytes apdu;
        unsigned sw;
    };
    const Case cases[] = {
        {{0x00, 0xA4}, 0x6700},                          // shorter than a header
        {{0x00, 0xA4, 0x00, 0x00, 0x03, 0x50}, 0x6700},  // Lc beyond the data
        {{0x00, 0xB0, 0x00, 0x00, 0x00, 0x00}, 0x6700},  // neither form
        {{0x90, 0x30, 0x00, 0x00, 0x00}, 0x6E00},
        {{0x80, 0x99, 0x00, 0x00, 0x00}, 0x6D00},
        {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x12, 0x34}, 0x6A82},
        {{0x00, 0xB0, 0x00, 0x00, 0x10}, 0x6986},        // nothing selected
    };
    for (const Case& c : cases) EXPECT_EQ(swOf(card.process(c.apdu)), c.sw) << tokemu::toHex(c.apdu);
}

TEST(CardModel, FilesReadAndWriteWithinBounds)
{
    Card card;
    // This selects file 50 32 by its two-byte id and then reads 0x1E = 30 bytes, so the answer is
    // 30 data bytes plus the 2 status bytes.
    ASSERT_EQ(swOf(card.process({0x00, 0xA4, 0x00, 0x00, 0x02, 0x50, 0x32})), 0x9000u);
    Bytes r = card.process({0x00, 0xB0, 0x00, 0x00, 0x1E});
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), (Bytes{0x01, 0x01, 0x01, 0x02, 0x01, 0x01}));
    // Extended Lc write of 256 bytes at the end of the 1312-byte file.
    Bytes w = {0x00, 0xD6, 0x04, 0x20, 0x00, 0x01, 0x00};
    w.insert(w.end(), 256, 0xAB);
    EXPECT_EQ(swOf(card.process(w)), 0x9000u);
    EXPECT_EQ(card.file(0x5032)->back(), 0xAB);
    // Offset 0x421 = 1057 gives 1057 + 256 = 1313, one byte past the 1312-byte file.
    w[3] = 0x21;  // one byte further is out of bounds
    EXPECT_EQ(swOf(card.process(w)), 0x6B00u);
    // A 1-byte read at offset 0x520 = 1312 begins at the end of the file, so it is refused.
    EXPECT_EQ(swOf(card.process({0x00, 0xB0, 0x05, 0x20, 0x01})), 0x6B00u);
    // Certificate files need the user PIN.
    ASSERT_EQ(swOf(card.process({0x00, 0xA4, 0x00, 0x00, 0x02, 0x0C, 0x81})), 0x9000u);
    EXPECT_EQ(swOf(card.process({0x00, 0xD6, 0x00, 0x00, 0x01, 0x30})), 0x6982u);
}

TEST(CardModel, DeviceInformationLayout)
{
    CardOptions o;
    o.pieceSelector = 0x67;
    Card card(o);
    const Bytes r = card.process({0x80, 0x30, 0x00, 0x00, 0x00});
    // 64 information bytes plus the status word; the pieceSelector option shows up at byte 7 and
    // the serial text at bytes 25 to 40.
    ASSERT_EQ(r.size(), 66u);
    EXPECT_EQ(r[7], 0x67);
    EXPECT_EQ(std::string(r.begin() + 25, r.begin() + 41), "EMU0000000000001");
    EXPECT_EQ(r[57], 1);
    const Bytes c = card.process({0x00, 0x84, 0x00, 0x00, 0x10});
    // Le 0x10 asks for 16 bytes, and 16 + 2 status bytes = 18.
    EXPECT_EQ(c.size(), 18u);
}

TEST(CardModel, ChannelKeyWrapAndEnvelope)
{
    Card card;
    // The answer is the 128-byte channel modulus in little-endian order plus the status word, 130
    // bytes.
    const Bytes n = card.process({0x80, 0x71, 0x00, 0x02, 0x80});
    ASSERT_EQ(n.size(), 130u);
    EXPECT_EQ(Bytes(n.begin(), n.end() - 2), reversed(card.channelModulus()));
    EXPECT_EQ(swOf(card.process({0x80, 0x74, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8})), 0x6985u)
        << "no key yet";
    // A 15-byte key is refused, so the card checks the length of the unwrapped key.
    EXPECT_EQ(swOf(card.process(wrapCommand(card, 0x80, Bytes(15, '1')))), 0x6A80u);
    // The default card accepts any non-zero filler; StrictFillerOption covers the mode that
    // accepts only 0x80.
    ASSERT_EQ(swOf(card.process(wrapCommand(card, 0x37))), 0x9000u) << "any non-zero filler";
    EXPECT_EQ(card.channelKey(), kKey);

    // Once a channel key is set, the same command sent in the clear is refused and must come
    // inside an 80 74 envelope.
    EXPECT_EQ(swOf(card.process({0x80, 0x30, 0x00, 0x00, 0x00})), 0x6982u) << "clear refused";
    const Bytes r = card.process(envelope({0x80, 0x30, 0x00, 0x00, 0x00}));
    ASSERT_EQ(swOf(r), 0x9000u);
    // The answer is encrypted with the same key and padding: 66 inner bytes (64 data + 90 00) plus
    // 6 bytes of value 6 make 72.
    const Bytes p = tokemu::des3Ecb(kKey, Bytes(r.begin(), r.end() - 2), false);
    ASSERT_EQ(p.size(), 72u);  // 66 bytes and 6 of padding
    EXPECT_EQ(p[64], 0x90);
    EXPECT_EQ(p.back(), 6);

    // Encrypted under another key, the envelope decrypts on the card to bytes it refuses with the
    // same status as the 15-byte key.
    Bytes badPad = envelope({0x00, 0x84, 0x00, 0x00, 0x10}, Bytes(16, 'x'));
    EXPECT_EQ(swOf(card.process(badPad)), 0x6A80u);
    // Seven bytes are not a multiple of the 8-byte cipher block.
    EXPECT_EQ(swOf(card.process({0x80, 0x74, 0x00, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7})), 0x6700u);

    const auto& log = card.apduLog();
    // The last three log entries are the enveloped 80 30, the wrong-key envelope and the 7-byte
    // one, so size - 3 is the successful envelope, whose inner field holds the decrypted APDU.
    EXPECT_TRUE(log[log.size() - 3].wrapped);
    EXPECT_EQ(log[log.size() - 3].inner, (Bytes{0x80, 0x30, 0x00, 0x00, 0x00}));
}

TEST(CardModel, StrictFillerOption)
{
    CardOptions o;
    o.strictFiller = true;
    Card card(o);
    EXPECT_EQ(swOf(card.process(wrapCommand(card, 0x37))), 0x6A80u);
    EXPECT_EQ(swOf(card.process(wrapCommand(card, 0x80))), 0x9000u);
}

TEST(CardModel, LongAnswersWaitForGetResponse)
{
    CardOptions o;
    o.getResponseThreshold = 64;
    Card card(o);
    // With answers over 64 bytes held back, the card replies 61 40, announcing 0x40 = 64 data
    // bytes; GET RESPONSE then returns them plus the status word.
    EXPECT_EQ(card.process({0x80, 0x30, 0x00, 0x00, 0x00}), (Bytes{0x61, 0x40}));
    EXPECT_EQ(card.process({0x00, 0xC0, 0x00, 0x00, 0x40}).size(), 66u);
    // A pending answer can be fetched only once.
    EXPECT_EQ(swOf(card.process({0x00, 0xC0, 0x00, 0x00, 0x40})), 0x6985u) << "consumed";
    EXPECT_EQ(card.process({0x80, 0x30, 0x00, 0x00, 0x00}), (Bytes{0x61, 0x40}));
    card.process({0x00, 0x84, 0x00, 0x00, 0x08});  // any other command drops it
    EXPECT_EQ(swOf(card.process({0x00, 0xC0, 0x00, 0x00, 0x40})), 0x6985u);
}

TEST(CardModel, TokenWithoutChannelOrPinKey)
{
    CardOptions o;
    o.clearToken = true;
    o.noPinKey = true;
    Card card(o);
    // With this option pair, both instructions get the same 6D 00 answer as the unknown
    // instruction 80 99 in RefusesMalformedCommands.
    EXPECT_EQ(card.process({0x80, 0x71, 0x00, 0x02, 0x80}), (Bytes{0x6D, 0x00}));
    EXPECT_EQ(card.process({0x80, 0xB1, 0x02, 0x62, 0x00}), (Bytes{0x6D, 0x00}));
}

TEST(CardModel, StateSurvivesSaveAndLoad)
{
    Card a;
    a.process({0x00, 0xA4, 0x00, 0x00, 0x02, 0x50, 0x32});
    // This writes 11 22 33 at offset 0x40 = 64 of file 50 32 before the state is saved.
    a.process({0x00, 0xD6, 0x00, 0x40, 0x03, 0x11, 0x22, 0x33});
    const testsupport::ScratchDir scratch;
    const std::string path = scratch.file("card_state");
    ASSERT_TRUE(a.save(path));
    CardOptions o;
    // b is built with a different serial, yet after load its device information shows a's serial,
    // so the serial comes from the loaded state and not from b's options.
    o.serial = "other";
    Card b(o);
    ASSERT_TRUE(b.load(path));
    EXPECT_EQ(*b.file(0x5032), *a.file(0x5032));
    EXPECT_EQ(b.channelModulus(), a.channelModulus());
    EXPECT_EQ(b.pinKeyModulus(), a.pinKeyModulus());
    const Bytes info = b.process({0x80, 0x30, 0x00, 0x00, 0x00});
    EXPECT_EQ(std::string(info.begin() + 25, info.begin() + 41), "EMU0000000000001");
}

}  // namespace
