// SPDX-License-Identifier: Apache-2.0
// Card symmetric sessions against the emulated card: the key loaded into a
// secret object, ECB and CBC streams across updates (and across the card's
// 240-byte pieces) against OpenSSL, and updates with no whole block.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "objects_ossl.h"
#include "token/objects/SymmObjectV5.h"
#include "token/types/TokenResult.h"

using namespace objtest;

namespace {

SecureObjectInfo infoOf(int type)
{
    SecureObjectInfo info;
    info._algId = SecureObject::getAlgoId(type);
    return info;
}

class SymmObjectV5Card : public CardTest {
protected:
    std::unique_ptr<SymmObject> make(int type, int soId)
    {
        return std::unique_ptr<SymmObject>(SymmObjectV5::createObject(nullptr, soId, infoOf(type), &h_));
    }
    // One session fed in pieces; false when a step fails.
    bool run(SymmObject& s, bool enc, int mode, int pad, const Bytes& key, const Bytes& iv,
             const Bytes& in, std::size_t piece, Bytes& out)
    {
        out.clear();
        if (s.init(enc, mode, pad, 0, arrayOf(key), arrayOf(iv)) != 0) return false;
        for (std::size_t at = 0; at < in.size(); at += piece) {
            ByteArray part;
            const std::size_t n = std::min(piece, in.size() - at);
            if (s.update(ByteArray(in.data() + at, static_cast<unsigned>(n)), part) != 0) return false;
            const Bytes b = bytesOf(part);
            out.insert(out.end(), b.begin(), b.end());
        }
        ByteArray last;
        if (s.final(last) != 0) return false;
        const Bytes b = bytesOf(last);
        out.insert(out.end(), b.begin(), b.end());
        return true;
    }
};

}  // namespace

TEST_F(SymmObjectV5Card, FactoryChoosesCardOrSoftware)
{
    auto sm4 = make(tok::ALGOTYPE_SM4, 0xA9);
    ASSERT_NE(sm4, nullptr);
    EXPECT_NE(dynamic_cast<SymmObjectV5*>(sm4.get()), nullptr);
    EXPECT_NE(dynamic_cast<SymmObjectV5*>(make(tok::ALGOTYPE_SM1, 0xA7).get()), nullptr);
    auto aes = make(tok::ALGOTYPE_AES_256, 0x1025);
    ASSERT_NE(aes, nullptr);
    EXPECT_EQ(dynamic_cast<SymmObjectV5*>(aes.get()), nullptr);
    EXPECT_EQ(make(tok::ALGOTYPE_SSF33, 0x1027), nullptr);
    EXPECT_EQ(make(tok::ALGOTYPE_SHA1, 0x1031), nullptr);
}

TEST_F(SymmObjectV5Card, Sm4StreamsMatchOpenSsl)
{
    auto s = make(tok::ALGOTYPE_SM4, 0xA9);
    const Bytes key = pattern(16, 11), iv = pattern(16, 12);
    for (int mode : {SymmObject::MODE_ECB, SymmObject::MODE_CBC}) {
        const EVP_CIPHER* c = mode == SymmObject::MODE_ECB ? EVP_sm4_ecb() : EVP_sm4_cbc();
        const Bytes evpIv = mode == SymmObject::MODE_CBC ? iv : Bytes{};
        for (std::size_t len : {std::size_t(0), std::size_t(16), std::size_t(500)}) {
            const Bytes plain = pattern(len, 4);
            for (std::size_t piece : {std::size_t(7), std::size_t(300), std::size_t(1000)}) {
                const auto tag = ::testing::Message() << "mode " << mode << " len " << len
                                                      << " piece " << piece;
                Bytes cipher, back;
                ASSERT_TRUE(run(*s, true, mode, 1, key, iv, plain, piece, cipher)) << tag;
                EXPECT_EQ(cipher, evpCrypt(c, key, evpIv, plain, true, true)) << tag;
                ASSERT_TRUE(run(*s, false, mode, 1, key, iv, cipher, piece, back)) << tag;
                EXPECT_EQ(back, plain) << tag;
                if (len % 16 != 0) continue;
                ASSERT_TRUE(run(*s, true, mode, 0, key, iv, plain, piece, cipher)) << tag;
                EXPECT_EQ(cipher, evpCrypt(c, key, evpIv, plain, true, false)) << tag;
            }
        }
    }
}

TEST_F(SymmObjectV5Card, CbcChainsAcrossUpdatesAndShortUpdatesKeepTheChain)
{
    // SM1 is not in OpenSSL; the emulated card runs SM4 in its place, so the
    // same reference applies to the session's framing and chaining.
    auto s = make(tok::ALGOTYPE_SM1, 0xA7);
    const Bytes key = pattern(16, 21), iv = pattern(16, 22), plain = pattern(64, 23);
    const Bytes want = evpCrypt(EVP_sm4_cbc(), key, iv, plain, true, false);
    ASSERT_EQ(s->init(true, SymmObject::MODE_CBC, 0, 0, arrayOf(key), arrayOf(iv)), 0);
    ByteArray out;
    ASSERT_EQ(s->update(arrayOf(Bytes(plain.begin(), plain.begin() + 32)), out), 0);
    EXPECT_EQ(bytesOf(out), Bytes(want.begin(), want.begin() + 32));
    // Less than a block: the card is not asked and the chain stays.
    clearLog();
    ASSERT_EQ(s->update(arrayOf(Bytes(plain.begin() + 32, plain.begin() + 40)), out), 0);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(commands().empty());
    ASSERT_EQ(s->update(arrayOf(Bytes(plain.begin() + 40, plain.end())), out), 0);
    EXPECT_EQ(bytesOf(out), Bytes(want.begin() + 32, want.end()));
    // Nothing left over without padding: the session ends cleanly.
    ASSERT_EQ(s->final(out), 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(SymmObjectV5Card, Failures)
{
    auto s = make(tok::ALGOTYPE_SM4, 0xA9);
    ByteArray out;
    EXPECT_EQ(s->init(true, 1, 1, 0, arrayOf(pattern(8)), ByteArray()), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(s->init(true, 2, 1, 0, arrayOf(pattern(16)), arrayOf(pattern(8))),
              tok::E_T_INVALID_PARAM);
    // Bad padding: 0x8003, and the held-back block stays for another try.
    const Bytes key = pattern(16, 2);
    ASSERT_EQ(s->init(false, 1, 1, 0, arrayOf(key), ByteArray()), 0);
    ASSERT_EQ(s->update(arrayOf(evpCrypt(EVP_sm4_ecb(), key, {}, pattern(16), true, false)), out), 0);
    EXPECT_EQ(s->final(out), tok::E_T_OBJECT_ERROR);
    // A secret object the card does not have (slot 0xA1 holds DES).
    auto wrong = make(tok::ALGOTYPE_SM4, 0xA1);
    UKeyError rc = wrong->init(true, 1, 1, 0, arrayOf(pattern(16)), ByteArray());
    EXPECT_EQ(rc, tok::E_T_FAIL);
    EXPECT_NE(rc.sw(), 0x9000);
}
