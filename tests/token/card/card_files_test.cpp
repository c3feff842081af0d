// SPDX-License-Identifier: Apache-2.0
// Card command interface end to end: connection, device information, files
// in pieces and card random bytes, checked on the emulated card and in the
// inner APDUs it received.
#include "tests/token/card/card_fixture.h"

namespace {

using cardtest::arrayOf;
using cardtest::Bytes;
using cardtest::bytesOf;
using cardtest::CardIf;

// The two ASCII bytes of this name serve as the file id, so the select APDU below ends in 50 32
// and the tests place the file image at 0x5032.
const ByteArray kP2("P2");

TEST_F(CardIf, DisconnectClosesTheTransportEvenWhenTheTokenIsGone)
{
    ASSERT_TRUE(open());
    mark();
    // Disconnect is expected to send exactly two inner commands before it lets go of the
    // transport: a select of P2, then one read at offset 0x0100 whose three-byte length field 00
    // 01 00 asks for 256 bytes.
    EXPECT_TRUE(c_disconnectDevice(h_));
    EXPECT_EQ(h_._hTransport, nullptr);
    const auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (Bytes{0x00, 0xA4, 0x00, 0x00, 0x02, 0x50, 0x32}));
    EXPECT_EQ(s[1], (Bytes{0x00, 0xB0, 0x01, 0x00, 0x00, 0x01, 0x00}));

    ASSERT_TRUE(c_connectDevice(h_._description, h_));
    // The token is taken off the bus before the second disconnect, so the exchange fails; the call
    // must still return true and clear the transport pointer.
    ASSERT_TRUE(bus().remove(0));
    EXPECT_TRUE(c_disconnectDevice(h_));
    EXPECT_EQ(h_._hTransport, nullptr) << "a token that stopped answering is let go too";
}

TEST_F(CardIf, DeviceInformationIsDecoded)
{
    ASSERT_TRUE(open());
    DeviceInfo info;
    ASSERT_EQ(c_getDeviceInfo(h_, info), 0x9000);
    EXPECT_EQ(info._serialNumber.toByteArray(), ByteArray("EMU0000000000001"));
    // _serialHex is the lowercase hex text of the 16 serial characters, two digits per byte, so it
    // is 32 characters long.
    EXPECT_EQ(info._serialHex.toByteArray(), ByteArray("454d5530303030303030303030303031"));
    EXPECT_EQ(info._infoHead.length(), 8u);
    EXPECT_EQ(info._infoByte8, 1);
    EXPECT_EQ(info._defaultPinFlag, 1);
    EXPECT_EQ(info._infoValid, 1);
    bool isDefault = false;
    // With the emulator's default options the default-PIN flag is set, so c_isDefaultPin reports
    // true.
    EXPECT_EQ(c_isDefaultPin(h_, isDefault), 0x9000);
    EXPECT_TRUE(isDefault);

    DeviceInfo second;
    // c_getDeviceInfo1 is a second reader of the same information; only its validity and
    // default-PIN fields are compared.
    ASSERT_EQ(c_getDeviceInfo1(h_, second), 0x9000);
    EXPECT_EQ(second._infoValid, 1);
    EXPECT_EQ(second._defaultPinFlag, 1);
}

TEST_F(CardIf, ShortDeviceInformationIsRefused)
{
    tokemu::CardOptions o;
    // A 57-byte answer is too short to decode, so the test expects -1, _infoValid left at 0 and an
    // empty serial.
    o.deviceInfoLength = 57;
    ASSERT_TRUE(open(o));
    DeviceInfo info;
    EXPECT_EQ(c_getDeviceInfo(h_, info), -1);
    EXPECT_EQ(info._infoValid, 0);
    EXPECT_TRUE(info._serialNumber.isEmpty());
    EXPECT_EQ(c_getDeviceInfo1(h_, info), -1);
    bool isDefault = true;
    // When the information can't be decoded, c_isDefaultPin still answers 0x9000 but overwrites
    // the true it was given with false.
    EXPECT_EQ(c_isDefaultPin(h_, isDefault), 0x9000);
    EXPECT_FALSE(isDefault);
}

TEST_F(CardIf, ReadsGoIn196BytePieces)
{
    ASSERT_TRUE(open());
    Bytes image(1312);
    // Byte i holds i*7 mod 256, so a piece read from the wrong offset shows up as a content
    // mismatch.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7);
    card([&](tokemu::Card& c) { c.setFile(0x5032, image); });
    ASSERT_EQ(c_selectFile(h_, kP2), 0x9000);
    struct Case {
        int offset, n;
        std::vector<unsigned> pieces;
    };
    // Each case lists the expected read lengths: 392 bytes from offset 0 split into 196 + 196, 400
    // from offset 10 into 196 + 196 + 8, 100 fits one command, and 0 sends nothing.
    for (const Case& c : {Case{0, 392, {196, 196}}, Case{10, 400, {196, 196, 8}}, Case{5, 100, {100}},
                          Case{0, 0, {}}}) {
        SCOPED_TRACE(c.n);
        mark();
        // out starts non-empty, which shows that the read replaces its contents rather than
        // appending to them; for n = 0 it ends up empty.
        ByteArray out("old");
        ASSERT_EQ(c_readBinFile(h_, c.offset, c.n, out), 0x9000);
        EXPECT_EQ(bytesOf(out), Bytes(image.begin() + c.offset, image.begin() + c.offset + c.n));
        const auto s = sent();
        ASSERT_EQ(s.size(), c.pieces.size());
        unsigned at = static_cast<unsigned>(c.offset);
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Each read carries the running offset as P1 (high byte) and P2 (low byte) and the
            // piece length as a one-byte Le. For example, the second piece of the offset-10 case
            // starts at 206, which gives P1 00, P2 CE, Le C4.
            EXPECT_EQ(s[i], (Bytes{0x00, 0xB0, static_cast<unsigned char>(at >> 8),
                                   static_cast<unsigned char>(at), static_cast<unsigned char>(c.pieces[i])}));
            at += c.pieces[i];
        }
    }
    ByteArray out;
    // 1300 + 100 stays inside the interface's range check but runs past the end of the 1312-byte
    // file, so the card's own 0x6B00 is passed back.
    EXPECT_EQ(c_readBinFile(h_, 1300, 100, out), 0x6B00) << "the card's own bound";
}

TEST_F(CardIf, WritesGoIn256BytePieces)
{
    ASSERT_TRUE(open());
    ASSERT_EQ(c_selectFile(h_, kP2), 0x9000);
    struct Case {
        int offset, n;
        std::vector<unsigned> pieces;
    };
    // Writes split at 256 bytes: 512 from offset 0 is two full pieces, 300 from offset 100 is 256
    // + 44, and 20 from offset 7 is one piece.
    for (const Case& c : {Case{0, 512, {256, 256}}, Case{100, 300, {256, 44}}, Case{7, 20, {20}}}) {
        SCOPED_TRACE(c.n);
        Bytes data(static_cast<std::size_t>(c.n));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13 + c.n);
        mark();
        ASSERT_EQ(c_updateBinFile(h_, c.offset, c.n, arrayOf(data)), 0x9000);
        const auto s = sent();
        ASSERT_EQ(s.size(), c.pieces.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            // A 256-byte piece doesn't fit a one-byte Lc, so it uses the three-byte form 00 01 00.
            // Shorter pieces use one byte, so each command is four header bytes plus Lc plus the
            // data.
            const std::size_t lcBytes = c.pieces[i] >= 256 ? 3 : 1;
            EXPECT_EQ(s[i].size(), 4 + lcBytes + c.pieces[i]);
            if (lcBytes == 3) {
                EXPECT_EQ(Bytes(s[i].begin() + 4, s[i].begin() + 7), (Bytes{0x00, 0x01, 0x00}));
            }
        }
        // The stored file is read back through the emulator to confirm that every byte landed at
        // offset + i.
        card([&](tokemu::Card& k) {
            const Bytes& f = *k.file(0x5032);
            EXPECT_EQ(Bytes(f.begin() + c.offset, f.begin() + c.offset + c.n), data);
        });
    }
}

TEST_F(CardIf, FileArgumentsOutsideTheRangeSendNothing)
{
    ASSERT_TRUE(open());
    ASSERT_EQ(c_selectFile(h_, kP2), 0x9000);
    mark();
    ByteArray out;
    struct Case {
        int offset, n;
    };
    // Offsets must lie in 0..0x7FFF, lengths must not be negative, and offset + n must not pass
    // 0x8000. Both 0x7FFF + 2 and 0x7F00 + 0x200 go past that bound, so each case is refused
    // before anything is sent.
    for (const Case& c : {Case{-1, 4}, Case{0x8000, 1}, Case{0, -1}, Case{0x7FFF, 2}, Case{0x7F00, 0x200}}) {
        EXPECT_EQ(c_readBinFile(h_, c.offset, c.n, out), tok::ERROR_FO_PARAM) << c.offset << " " << c.n;
    }
    EXPECT_EQ(c_updateBinFile(h_, 0x7FFF, 2, ByteArray(0x01, 2)), tok::ERROR_FO_PARAM);
    // The declared length must equal the data length, so a four-byte buffer with n = 5 is refused.
    EXPECT_EQ(c_updateBinFile(h_, 0, 5, ByteArray(0x01, 4)), tok::ERROR_FO_PARAM) << "length must match";
    // An empty write returns 0x9000 without sending a command, as the empty sent() below confirms.
    EXPECT_EQ(c_updateBinFile(h_, 0, 0, ByteArray()), 0x9000);
    // A file id must be exactly two bytes; a one-byte id is refused locally.
    EXPECT_EQ(c_selectFile(h_, ByteArray("P")), tok::ERROR_FO_PARAM);
    EXPECT_TRUE(sent().empty());
    // Offset 0x7FFF with length 1 is the last request inside the range, so it reaches the card,
    // which answers 0x6B00 because the file is shorter than that.
    EXPECT_EQ(c_readBinFile(h_, 0x7FFF, 1, out), 0x6B00) << "the last addressable byte is asked for";
}

TEST_F(CardIf, KeyFilesNeedTheUserPin)
{
    ASSERT_TRUE(open());
    // File 0C81 rejects an update with 0x6982 until the user PIN has been verified on this
    // connection.
    const unsigned char fid[2] = {0x0C, 0x81};
    ASSERT_EQ(c_selectFile(h_, ByteArray(fid, 2)), 0x9000);
    EXPECT_EQ(c_updateBinFile(h_, 0, 3, ByteArray("abc")), 0x6982);
    ASSERT_EQ(verifyUser(), 0x9000);
    EXPECT_EQ(c_updateBinFile(h_, 0, 3, ByteArray("abc")), 0x9000);
}

TEST_F(CardIf, RandomBytesComeIn16BytePieces)
{
    ASSERT_TRUE(open());
    struct Case {
        int n;
        std::size_t commands;
    };
    // Each random command asks for 16 bytes (Le 0x10), so 20 and 32 bytes take two commands, 5
    // takes one, and the output is cut to exactly n bytes.
    for (const Case& c : {Case{20, 2}, Case{32, 2}, Case{5, 1}}) {
        mark();
        ByteArray out;
        ASSERT_EQ(c_getRandom(h_, c.n, out), 0x9000);
        EXPECT_EQ(out.length(), static_cast<unsigned>(c.n));
        const auto s = sent();
        ASSERT_EQ(s.size(), c.commands) << c.n;
        for (const Bytes& cmd : s) EXPECT_EQ(cmd, (Bytes{0x00, 0x84, 0x00, 0x00, 0x10}));
    }
    mark();
    ByteArray out;
    // A count of zero returns 0 rather than 0x9000, and a negative count is refused; neither call
    // sends a command.
    EXPECT_EQ(c_getRandom(h_, 0, out), 0);
    EXPECT_EQ(c_getRandom(h_, -1, out), tok::ERROR_SO_PARAM);
    EXPECT_TRUE(sent().empty());
}

TEST_F(CardIf, LanguageAndCharacterSet)
{
    ASSERT_TRUE(open());
    mark();
    // Language 0 with character set 0 is refused with -1 before anything is sent.
    EXPECT_EQ(c_setLanguage(h_, 0, 0), -1);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(c_setLanguage(h_, 2, 17), 0x9000);
    const auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    // The character set goes first (P1P2 00 10, data 01 followed by the value), then the language
    // (data 00 followed by the value).
    EXPECT_EQ(s[0], (Bytes{0x80, 0x2A, 0x00, 0x10, 0x02, 0x01, 17}));
    EXPECT_EQ(s[1], (Bytes{0x80, 0x2A, 0x00, 0x10, 0x02, 0x00, 2}));
    card([](tokemu::Card& c) {
        EXPECT_EQ(c.charset(), 17);
        EXPECT_EQ(c.language(), 2);
    });
    // The card rejects character set 5 with 0x6A80, and because the character set is sent first,
    // the language command is never issued.
    EXPECT_EQ(c_setLanguage(h_, 1, 5), 0x6A80) << "an unknown character set stops before the language";
}

}  // namespace
