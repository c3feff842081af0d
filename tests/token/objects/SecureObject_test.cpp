// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "token/objects/SecureObject.h"

TEST(AlgorithmMap, BothDirections)
{
    // getAlgoId maps a type to the card's id, and getAlgoType maps the id back to canonicalType.
    // Types 19 and 20 share 0xD3 with 18, and 41 shares 0x23 with 40, so the reverse gives 18 and
    // 40. Types 0, 21 and 56 get no id and skip the reverse check.
    struct Case {
        int type;
        int cardId;
        int canonicalType;
    } cases[] = {
        {16, 0xD1, 16}, {17, 0xD2, 17}, {18, 0xD3, 18}, {19, 0xD3, 18}, {20, 0xD3, 18},
        {32, 0x01, 32}, {37, 0x06, 37}, {39, 0x22, 39}, {40, 0x23, 40}, {41, 0x23, 40},
        {48, 0xE0, 48}, {51, 0xE4, 51}, {52, 0xE3, 52}, {54, 0xE7, 54}, {55, 0xE6, 55},
        {0, 0, 0},      {21, 0, 0},     {56, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecureObject::getAlgoId(c.type), c.cardId) << c.type;
        if (c.cardId != 0) {
            EXPECT_EQ(SecureObject::getAlgoType(c.cardId), c.canonicalType) << c.type;
        }
    }
    EXPECT_EQ(SecureObject::getAlgoType(0x99), 0);
    EXPECT_EQ(SecureObject::getAlgoType(0), 0);
}

TEST(SecureObjectInfo, ParsesOneOrFiveByteAnswers)
{
    SecureObjectInfo info;
    // A default-constructed info holds 255 in _reserved[1].
    EXPECT_EQ(info._reserved[1], 255);
    const unsigned char five[] = {0xD1, 0x0A, 0x81, 0x0C, 0x81};
    ASSERT_TRUE(info.parse(ByteArray(five, 5)));
    EXPECT_EQ(info._algId, 0xD1);
    EXPECT_EQ(info._fileIds[SecureObjectInfo::FILE_ID_ATTRIBUTES], ByteArray(five + 1, 2));
    EXPECT_EQ(info._fileIds[SecureObjectInfo::FILE_ID_CERTIFICATE], ByteArray(five + 3, 2));

    SecureObjectInfo one;
    ASSERT_TRUE(one.parse(ByteArray(five, 1)));
    EXPECT_EQ(one._algId, 0xD1);
    EXPECT_TRUE(one._fileIds[0].isEmpty());

    // Only 1- and 5-byte answers parse; other lengths fail and leave _algId at 0.
    for (unsigned int n : {0u, 2u, 4u, 6u}) {
        SecureObjectInfo bad;
        EXPECT_FALSE(bad.parse(ByteArray(0x01, n))) << n;
        EXPECT_EQ(bad._algId, 0);
    }

    SecureObject object(nullptr, tok::OBJECT_TYPE_ASYMM);
    object.setSoInfo(info);
    object.setSoId(0x81);
    object.setState(tok::STATE_GEN_KEYPAIR);
    EXPECT_EQ(object.getSoInfo()._algId, 0xD1);
    EXPECT_EQ(object.getSoId(), 0x81);
    EXPECT_EQ(object.getType(), tok::OBJECT_TYPE_ASYMM);
    EXPECT_EQ(object.getState(), tok::STATE_GEN_KEYPAIR);
}
