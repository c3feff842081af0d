// SPDX-License-Identifier: Apache-2.0
// Fixed-capacity output buffer: refuses what does not fit, never grows,
// wipes its whole allocation.
#include <gtest/gtest.h>

#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

TEST(ByteArrayBuffer, CapacityIsFixed)
{
    // Both the default and a requested capacity of 0 give 5119.
    EXPECT_EQ(ByteArrayBuffer().capacity(), 5119u);
    EXPECT_EQ(ByteArrayBuffer(0).capacity(), 5119u);

    ByteArrayBuffer b(16);
    EXPECT_EQ(b.capacity(), 16u);
    ByteArray sixteen(0x01, 16);
    EXPECT_TRUE(b.append(sixteen));
    unsigned char extra = 2;
    // The buffer is full at 16 bytes, so one more byte is refused and the length stays at 16.
    EXPECT_FALSE(b.append(&extra, 1));
    EXPECT_EQ(b.length(), 16u);
    // The allocation is one byte larger than capacity, and that byte is kept zero.
    EXPECT_EQ(b.data()[16], 0);

    EXPECT_FALSE(b.append(nullptr, 1));
    // Null input and empty input are both refused with false.
    EXPECT_FALSE(b.append(ByteArray()));
    ByteArrayBuffer c(4);
    // A huge length must not wrap capacity - length into an apparent fit.
    EXPECT_FALSE(c.append(&extra, 0xFFFFFFFFu));  // no wrap of capacity - length
}

TEST(ByteArrayBuffer, AssignmentOnlyWhenItFits)
{
    ByteArrayBuffer b(16);
    b = ByteArray("previous");
    // A 17-byte value does not fit in 16, so the assignment leaves the old content in place.
    b = ByteArray(0x07, 17);
    EXPECT_EQ(b.toByteArray(), ByteArray("previous"));
    b = ByteArray();
    EXPECT_TRUE(b.isEmpty());

    ByteArrayBuffer big(32);
    big = ByteArray(0x09, 20);
    ByteArrayBuffer small(8);
    small = ByteArray("keep");
    // 20 bytes do not fit a capacity of 8 and are ignored; the reverse copies the content but
    // keeps big's capacity 32 and zeroes the rest.
    small = big;
    EXPECT_EQ(small.toByteArray(), ByteArray("keep"));
    big = small;
    EXPECT_EQ(big.toByteArray(), ByteArray("keep"));
    EXPECT_EQ(big.data()[4], 0);

    ByteArrayBuffer copy(big);
    EXPECT_EQ(copy.capacity(), 32u);
    EXPECT_EQ(copy.toByteArray(), ByteArray("keep"));
}

TEST(ByteArrayBuffer, IndexAndClear)
{
    ByteArrayBuffer b(8);
    EXPECT_EQ(b[0], 0);
    // Index 0 of an empty buffer is its terminator; any index past the length throws an int.
    EXPECT_THROW(b[1], int);
    b = ByteArray("pin1");
    EXPECT_EQ(b[3], '1');
    EXPECT_THROW(b[4], int);

    const unsigned char* p = b.data();
    b.clear();
    // clear zeroes all capacity + 1 bytes of the allocation, checked through the pointer taken
    // before.
    for (unsigned int i = 0; i <= b.capacity(); ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_TRUE(b.isEmpty());
}
