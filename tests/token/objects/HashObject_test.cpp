// SPDX-License-Identifier: Apache-2.0
// Digest session objects against OpenSSL's digests and the SM3 standard's
// example.
#include <gtest/gtest.h>

#include "objects_ossl.h"
#include "token/objects/HashObject.h"
#include "token/types/TokenResult.h"

using namespace objtest;

namespace {

// Pairs a token digest type with the OpenSSL function that gives the reference digest.
struct Algo {
    int type;
    const EVP_MD* (*md)();
};

const Algo kAlgos[] = {
    {tok::ALGOTYPE_MD5, EVP_md5},       {tok::ALGOTYPE_SHA1, EVP_sha1},
    {tok::ALGOTYPE_SHA256, EVP_sha256}, {tok::ALGOTYPE_SHA384, EVP_sha384},
    {tok::ALGOTYPE_SHA512, EVP_sha512}, {tok::ALGOTYPE_SM3, EVP_sm3},
};

// The object id is the type plus 0x1000, so getSoId can be checked against it. createObject gives
// null for a type it does not hash, and the unique_ptr owns the result.
std::unique_ptr<HashObject> make(int type)
{
    SecureObjectInfo info;
    info._algId = SecureObject::getAlgoId(type);
    return std::unique_ptr<HashObject>(HashObject::createObject(nullptr, type + 0x1000, info));
}

// Feeds data in pieces of the given sizes (the last piece takes the rest).
Bytes digest(HashObject& h, const Bytes& data, std::size_t piece)
{
    EXPECT_EQ(h.init(), 0);
    // For 1000 bytes in pieces of 64, this makes 15 updates of 64 and one of 40. Empty input makes
    // no update at all, and a piece of 5000, larger than every input, gives a single update.
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t n = std::min(piece, data.size() - at);
        EXPECT_EQ(h.update(ByteArray(data.data() + at, static_cast<unsigned>(n))), 0);
    }
    // out starts non-empty, so a final that left it untouched would not match.
    ByteArray out("stale");
    EXPECT_EQ(h.final(out), 0);
    return bytesOf(out);
}

}  // namespace

TEST(HashObject, DigestsMatchOpenSslInAnyPieces)
{
    const Bytes inputs[] = {{}, {'a', 'b', 'c'}, pattern(1000)};
    const std::size_t pieces[] = {1, 7, 64, 5000};
    for (const auto& a : kAlgos) {
        auto h = make(a.type);
        ASSERT_NE(h, nullptr) << a.type;
        EXPECT_EQ(h->getType(), tok::OBJECT_TYPE_HASH);
        EXPECT_EQ(h->getSoId(), a.type + 0x1000);
        for (const auto& in : inputs) {
            const Bytes want = evpDigest(a.md(), in);
            for (std::size_t piece : pieces)
                EXPECT_EQ(digest(*h, in, piece), want) << a.type << " len " << in.size();
        }
    }
}

TEST(HashObject, KnownAnswersAndRestart)
{
    auto sm3 = make(tok::ALGOTYPE_SM3);
    EXPECT_EQ(digest(*sm3, {'a', 'b', 'c'}, 3),
              hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));
    auto md5 = make(tok::ALGOTYPE_MD5);
    EXPECT_EQ(digest(*md5, {}, 1), hex("d41d8cd98f00b204e9800998ecf8427e"));
    // init() throws away a session in progress.
    ASSERT_EQ(md5->init(), 0);
    ASSERT_EQ(md5->update("half a message"), 0);
    EXPECT_EQ(digest(*md5, {}, 1), hex("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(HashObject, OtherAlgorithmsGiveNoObject)
{
    // Non-digest types and 0 give no object, as does an info whose algorithm id is unknown.
    for (int type : {0, tok::ALGOTYPE_WEXHASH, tok::ALGOTYPE_SHAMD5, tok::ALGOTYPE_SM4,
                     tok::ALGOTYPE_RSA1024, tok::ALGOTYPE_DES}) {
        EXPECT_EQ(make(type), nullptr) << type;
    }
    SecureObjectInfo unknown;
    unknown._algId = 0x99;
    EXPECT_EQ(HashObject::createObject(nullptr, 1, unknown), nullptr);
}
