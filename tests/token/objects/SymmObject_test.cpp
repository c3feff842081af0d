// SPDX-License-Identifier: Apache-2.0
// Software symmetric sessions: ECB and CBC streams fed in pieces, with and
// without PKCS#5 padding, against OpenSSL; the framing's edge cases.
#include <gtest/gtest.h>

#include "objects_ossl.h"
#include "token/objects/SymmObjectSoft.h"
#include "token/types/TokenResult.h"

using namespace objtest;

namespace {

struct Algo {
    int type;
    unsigned keyLen;
    unsigned block;
    const EVP_CIPHER* (*ecb)();
    const EVP_CIPHER* (*cbc)();
};

const Algo kAlgos[] = {
    {tok::ALGOTYPE_DES, 8, 8, EVP_des_ecb, EVP_des_cbc},
    {tok::ALGOTYPE_DES2, 16, 8, EVP_des_ede_ecb, EVP_des_ede_cbc},
    {tok::ALGOTYPE_DES3, 24, 8, EVP_des_ede3_ecb, EVP_des_ede3_cbc},
    {tok::ALGOTYPE_AES_128, 16, 16, EVP_aes_128_ecb, EVP_aes_128_cbc},
    {tok::ALGOTYPE_AES_192, 24, 16, EVP_aes_192_ecb, EVP_aes_192_cbc},
    {tok::ALGOTYPE_AES_256, 32, 16, EVP_aes_256_ecb, EVP_aes_256_cbc},
    {41, 16, 16, EVP_sm4_ecb, EVP_sm4_cbc},
};

SecureObjectInfo infoOf(int type)
{
    SecureObjectInfo info;
    info._algId = SecureObject::getAlgoId(type);
    return info;
}

std::unique_ptr<SymmObject> make(int type)
{
    // The factory never picks the software SM4 (its card id reads back as
    // the card's type), so that one is made directly.
    if (type == 41) return std::make_unique<SymmObjectSM4>(nullptr, 0x1029, infoOf(41));
    return std::unique_ptr<SymmObject>(SymmObject::createObject(nullptr, type + 0x1000, infoOf(type)));
}

// Runs a whole session, feeding in pieces; returns false when a step fails.
bool run(SymmObject& s, bool enc, int mode, int pad, const Bytes& key, const Bytes& iv,
         const Bytes& in, std::size_t piece, Bytes& out)
{
    out.clear();
    if (s.init(enc, mode, pad, 0, arrayOf(key), arrayOf(iv)) != 0) return false;
    for (std::size_t at = 0; at < in.size(); at += piece) {
        const std::size_t n = std::min(piece, in.size() - at);
        ByteArray part;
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

}  // namespace

TEST(SymmObject, StreamsMatchOpenSslAcrossUpdates)
{
    for (const auto& a : kAlgos) {
        auto s = make(a.type);
        ASSERT_NE(s, nullptr) << a.type;
        EXPECT_EQ(s->getType(), tok::OBJECT_TYPE_SYMM);
        const Bytes key = pattern(a.keyLen, 5), iv = pattern(a.block, 9);
        for (int mode : {SymmObject::MODE_ECB, SymmObject::MODE_CBC}) {
            const EVP_CIPHER* c = mode == SymmObject::MODE_ECB ? a.ecb() : a.cbc();
            ASSERT_NE(c, nullptr);
            const Bytes evpIv = mode == SymmObject::MODE_CBC ? iv : Bytes{};
            for (std::size_t len : {std::size_t(0), std::size_t(a.block), std::size_t(3 * a.block),
                                    std::size_t(100)}) {
                const Bytes plain = pattern(len, 3);
                for (std::size_t piece : {std::size_t(1), std::size_t(a.block + 3), std::size_t(1000)}) {
                    const auto tag = ::testing::Message()
                                     << "type " << a.type << " mode " << mode << " len " << len
                                     << " piece " << piece;
                    Bytes cipher, back;
                    // Padded round trip.
                    ASSERT_TRUE(run(*s, true, mode, 1, key, iv, plain, piece, cipher)) << tag;
                    EXPECT_EQ(cipher, evpCrypt(c, key, evpIv, plain, true, true)) << tag;
                    ASSERT_TRUE(run(*s, false, mode, 1, key, iv, cipher, piece, back)) << tag;
                    EXPECT_EQ(back, plain) << tag;
                    if (len % a.block != 0) continue;
                    // Unpadded, whole blocks.
                    ASSERT_TRUE(run(*s, true, mode, 0, key, iv, plain, piece, cipher)) << tag;
                    EXPECT_EQ(cipher, evpCrypt(c, key, evpIv, plain, true, false)) << tag;
                    ASSERT_TRUE(run(*s, false, mode, 0, key, iv, cipher, piece, back)) << tag;
                    EXPECT_EQ(back, plain) << tag;
                }
            }
        }
    }
}

TEST(SymmObject, HoldsBackWhatCannotBeProcessedYet)
{
    auto aes = make(tok::ALGOTYPE_AES_128);
    const Bytes key = pattern(16), iv = pattern(16, 2);
    struct Case {
        bool encrypt;
        std::size_t in;
        std::size_t fromUpdate;
        std::size_t fromFinal;  // SIZE_MAX: final fails with 0x8003
    } cases[] = {
        {true, 20, 16, 16},   // 4 data bytes + 12 padding bytes
        {true, 16, 16, 16},   // a whole block of padding
        {true, 5, 0, 16},
        {false, 32, 16, 0},   // the held-back block ends in a full block of padding
        {false, 20, 0, SIZE_MAX},  // 4 + 16 bytes held back; not whole blocks
    };
    for (const auto& c : cases) {
        Bytes in = pattern(c.in);
        if (!c.encrypt && c.in == 32)
            in = evpCrypt(EVP_aes_128_cbc(), key, iv, pattern(16), true, true);
        ASSERT_EQ(aes->init(c.encrypt, SymmObject::MODE_CBC, 1, 0, arrayOf(key), arrayOf(iv)), 0);
        ByteArray out;
        ASSERT_EQ(aes->update(arrayOf(in), out), 0);
        EXPECT_EQ(out.length(), c.fromUpdate) << c.in;
        UKeyError rc = aes->final(out);
        if (c.fromFinal == SIZE_MAX) {
            EXPECT_EQ(rc, tok::E_T_OBJECT_ERROR) << c.in;
        } else {
            EXPECT_EQ(rc, 0) << c.in;
            EXPECT_EQ(out.length(), c.fromFinal) << c.in;
        }
    }
}

TEST(SymmObject, RefusesBadParametersAndEndings)
{
    auto des = make(tok::ALGOTYPE_DES);
    const ByteArray k8 = arrayOf(pattern(8)), iv8 = arrayOf(pattern(8, 4));
    ByteArray out;
    // Key and IV lengths; ECB needs no IV.
    EXPECT_EQ(des->init(true, 1, 1, 0, arrayOf(pattern(16)), iv8), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(des->init(true, 2, 1, 0, k8, arrayOf(pattern(16))), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(des->init(true, 1, 1, 0, k8, ByteArray()), 0);
    // Mode is checked when data flows.
    EXPECT_EQ(des->init(true, 3, 1, 0, k8, iv8), 0);
    EXPECT_EQ(des->update(arrayOf(pattern(8)), out), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(des->final(out), tok::E_T_NOT_SUPPORT);
    // Encrypting without padding: a partial block left over fails, nothing
    // left over succeeds with nothing more to give.
    ASSERT_EQ(des->init(true, 1, 0, 0, k8, iv8), 0);
    EXPECT_EQ(des->update(arrayOf(pattern(12)), out), 0);
    EXPECT_EQ(des->final(out), tok::E_T_OBJECT_ERROR);
    ASSERT_EQ(des->init(true, 1, 0, 0, k8, iv8), 0);
    EXPECT_EQ(des->update(arrayOf(pattern(16)), out), 0);
    EXPECT_EQ(out.length(), 16u);
    EXPECT_EQ(des->final(out), 0);
    EXPECT_TRUE(out.isEmpty());
    // Unknown padding when encrypting.
    ASSERT_EQ(des->init(true, 1, 2, 0, k8, iv8), 0);
    EXPECT_EQ(des->final(out), tok::E_T_NOT_SUPPORT);
    // Bad padding, and an empty decryption, with padding 1.
    ASSERT_EQ(des->init(false, 1, 1, 0, k8, iv8), 0);
    Bytes bad = evpCrypt(EVP_des_ecb(), pattern(8), {}, pattern(8), true, false);
    EXPECT_EQ(des->update(arrayOf(bad), out), 0);
    EXPECT_EQ(des->final(out), tok::E_T_OBJECT_ERROR);
    ASSERT_EQ(des->init(false, 1, 1, 0, k8, iv8), 0);
    EXPECT_EQ(des->final(out), tok::E_T_OBJECT_ERROR);
    // After final the session holds no key.
    ASSERT_EQ(des->init(true, 1, 1, 0, k8, iv8), 0);
    ASSERT_EQ(des->final(out), 0);
    EXPECT_EQ(des->update(arrayOf(pattern(8)), out), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(des->final(out), tok::E_T_OBJECT_ERROR);
}

TEST(SymmObject, FactoryAndAlgorithmsWithoutParameters)
{
    for (int type : {tok::ALGOTYPE_SM1, tok::ALGOTYPE_SSF33, tok::ALGOTYPE_SM4, 41,
                     tok::ALGOTYPE_SHA1, 0}) {
        EXPECT_EQ(make(type == 41 ? 40 : type), nullptr) << type;
    }
    // An object whose info names SSF33 has no parameters.
    SymmObjectAes ssf(nullptr, 0x1027, infoOf(tok::ALGOTYPE_SSF33));
    EXPECT_FALSE(ssf.getAlgoParam());
    EXPECT_EQ(ssf.init(true, 1, 1, 0, arrayOf(pattern(16)), ByteArray()), tok::E_T_NOT_SUPPORT);
    // The base answers E_T_NOT_SUPPORT to everything.
    SymmObject base(nullptr, 1, infoOf(tok::ALGOTYPE_DES));
    ByteArray out;
    EXPECT_EQ(base.init(true, 1, 1, 0, arrayOf(pattern(8)), ByteArray()), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(base.update(ByteArray("x"), out), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(base.final(out), tok::E_T_NOT_SUPPORT);
}
