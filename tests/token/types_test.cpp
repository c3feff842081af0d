// SPDX-License-Identifier: Apache-2.0
// Value types exchanged with the token library.
#include <gtest/gtest.h>

#include <set>

#include "token/types/ContainerInfo.h"
#include "token/types/DeviceDescription.h"
#include "token/types/DeviceInfo.h"
#include "token/types/Handle.h"
#include "token/types/TokenResult.h"
#include "token/types/UKeyError.h"
#include "token/types/UKeyObjectAttribute.h"
#include "token/types/UKeyPin.h"

TEST(Handle, EqualityNeedsTwoValidHandles)
{
    struct Case {
        const char* what;
        Handle a, b;
        bool equal;
    };
    Handle invalid;
    Handle invalidSameId;
    invalidSameId._id = 5;
    // For objects, createHandle keeps the given id.
    Handle obj5 = Handle::createHandle(Handle::KIND_OBJECT, 5);
    Handle obj5b = Handle::createHandle(Handle::KIND_OBJECT, 5);
    Handle obj6 = Handle::createHandle(Handle::KIND_OBJECT, 6);
    // dev5 is set up by hand because createHandle ignores the id for devices.
    Handle dev5;
    dev5._kind = Handle::KIND_DEVICE;
    dev5._valid = 1;
    dev5._id = 5;
    Handle obj5Invalid = obj5;
    obj5Invalid._valid = 0;
    // Equality needs both handles valid and the same kind and id; two default handles therefore
    // compare unequal.
    const Case cases[] = {
        {"two defaults", invalid, Handle(), false},
        {"valid vs invalid, same kind and id", obj5, obj5Invalid, false},
        {"same kind and id", obj5, obj5b, true},
        {"different id", obj5, obj6, false},
        {"different kind", obj5, dev5, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.what;

    // Ordering is by id alone: a device and an object with one id sort together.
    EXPECT_FALSE(obj5 < dev5);
    EXPECT_FALSE(dev5 < obj5);
    EXPECT_TRUE(obj5 < obj6);
}

TEST(Handle, CreationRules)
{
    Handle def;
    EXPECT_EQ(def._kind, 1);
    EXPECT_FALSE(def.isValid());
    EXPECT_EQ(def.getId(), 0);

    // Each device handle gets a fresh id, so two created with the same argument are unequal.
    Handle d1 = Handle::createHandle(Handle::KIND_DEVICE, 7);
    Handle d2 = Handle::createHandle(Handle::KIND_DEVICE, 7);
    EXPECT_TRUE(d1.isValid());
    EXPECT_NE(d1.getId(), d2.getId());  // the id argument is ignored for devices
    EXPECT_FALSE(d1 == d2);

    Handle o = Handle::createHandle(Handle::KIND_OBJECT, 0x81);
    EXPECT_TRUE(o.isValid());
    EXPECT_EQ(o.getId(), 0x81);
    // An unsupported kind value gives an invalid handle.
    EXPECT_FALSE(Handle::createHandle(3, 1).isValid());

    std::set<int> ids;
    // 1000 calls must yield 1000 distinct ids.
    for (int i = 0; i < 1000; ++i) ids.insert(Handle::genUID());
    EXPECT_EQ(ids.size(), 1000u);
}

TEST(UKeyError, CodeAndStatus)
{
    UKeyError e(tok::E_T_PIN_INCORRECT, 0x63C3);
    // Comparison with an int looks only at the code, which this test pins to 0x8103; the status
    // word is kept apart in _sw.
    EXPECT_TRUE(e == 0x8103);
    EXPECT_EQ(e._sw, 0x63C3);
    // Assigning a bare code resets the status word to 0.
    e = tok::E_T_PIN_LOCKED;
    EXPECT_TRUE(e == tok::E_T_PIN_LOCKED);
    EXPECT_EQ(e._sw, 0);
    UKeyError copy(e);
    EXPECT_TRUE(copy != 0);
    EXPECT_TRUE(UKeyError() == tok::E_T_SUCCESS);

    // The set drops duplicates, so a size mismatch means two result names share one code.
    std::set<int> codes(std::begin(tok::kAllTokenResults), std::end(tok::kAllTokenResults));
    EXPECT_EQ(codes.size(), std::size(tok::kAllTokenResults)) << "duplicate result code";
}

TEST(UKeyPin, CopiesAndClears)
{
    UKeyPin block;
    block._encrypted = 1;
    // The fill value comes first and the count second: 128 bytes of 0x5A.
    ByteArray transport(0x5A, 128);
    ASSERT_TRUE(block._pin.append(transport));
    ASSERT_TRUE(block._nonce.append(ByteArray(0x11, 16)));

    UKeyPin copy;
    copy = block;
    EXPECT_EQ(copy._encrypted, 1);
    EXPECT_EQ(copy._pin.toByteArray(), transport);
    EXPECT_EQ(copy._nonce.length(), 16u);
    UKeyPin constructed(block);
    EXPECT_EQ(constructed._pin.toByteArray(), transport);

    // Assigning a plain ByteArray marks the PIN as unencrypted and empties the nonce.
    copy = ByteArray("123456");
    EXPECT_EQ(copy._encrypted, 0);
    EXPECT_EQ(copy._pin.toByteArray(), ByteArray("123456"));
    EXPECT_TRUE(copy._nonce.isEmpty());

    // The pointer is taken before clearPin to check that the stored bytes are zeroed in place
    // while both buffers keep their fixed capacities.
    const unsigned char* stored = copy._pin.data();
    copy.clearPin();
    EXPECT_TRUE(copy.isEmpty());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(stored[i], 0);
    EXPECT_EQ(copy._pin.capacity(), UKeyPin::PIN_CAPACITY);
    EXPECT_EQ(copy._nonce.capacity(), UKeyPin::NONCE_CAPACITY);
}

TEST(DeviceDescription, EqualityIgnoresVidPid)
{
    DeviceDescription a, b;
    EXPECT_EQ(a._protocol, 0u);
    a._path = "/dev/sg1";
    a._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    a._vidPid = "abcd";
    b = a;
    // _vidPid takes no part in equality, while _protocol does.
    b._vidPid = "ef01";
    EXPECT_TRUE(a == b);
    b._protocol = DeviceDescription::PROTOCOL_NONE;
    EXPECT_FALSE(a == b);
}

TEST(DeviceInfo, BuffersAndCopies)
{
    DeviceInfo info;
    EXPECT_EQ(info._serialNumber.capacity(), 64u);
    EXPECT_EQ(info._tokenName.capacity(), 64u);
    EXPECT_EQ(info._infoValid, 0);
    info._tokenName = ByteArray("My token");
    info._defaultPinFlag = 1;
    info._infoValid = 1;
    DeviceInfo copy;
    copy = info;
    EXPECT_EQ(copy._tokenName.toByteArray(), ByteArray("My token"));
    EXPECT_EQ(copy._defaultPinFlag, 1);
    EXPECT_EQ(copy._infoValid, 1);

    ContainerInfo c;
    EXPECT_EQ(c._name.capacity(), 256u);
    EXPECT_FALSE(c._hSignObj.isValid());
    EXPECT_EQ(c._soType, ContainerInfo::SO_TYPE_NONE);
}

TEST(UKeyObjectAttributeContainer, ItemCounts)
{
    struct Case {
        int n;
        int count;
    } cases[] = {{0, 0}, {-1, 0}, {100, 0}, {1, 1}, {99, 99}};
    for (const auto& c : cases) {
        UKeyObjectAttributeContainer box(c.n);
        EXPECT_EQ(box.count(), c.count) << c.n;
        EXPECT_EQ(box.getItem(-1), nullptr);
        EXPECT_EQ(box.getItem(box.count()), nullptr);
        if (box.count() > 0) {
            EXPECT_NE(box.getItem(0), nullptr);
            EXPECT_EQ(box.getItem(0)->_attrType, 0);
            // Each item's value buffer has the default ByteArrayBuffer capacity.
            EXPECT_EQ(box.getItem(0)->_attrValue.capacity(), 5119u);
        }
    }
}
