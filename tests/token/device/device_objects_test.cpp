// SPDX-License-Identifier: Apache-2.0
// The V5 device against the emulated token: key-pair slots, containers
// with the "P2" image checked byte for byte, initialisation and the digest
// sessions against libcrypto.
#include "device_fixture.h"

#include "token/card/c_card.h"
#include "token/config/DeviceConfigFile.h"

#include <openssl/evp.h>

using devtest::DeviceTest;

namespace {

// These are offsets in P2. The eight 4-byte container headers start at 256 and end at 288, and the
// eight 65-byte name fields start at 320.
constexpr unsigned kHeaders = 256;
constexpr unsigned kNames = 320;
constexpr unsigned kNameSize = 65;

// This is the fixture card's default user PIN, used wherever a test must verify before changing
// the card.
UKeyPin userPin()
{
    UKeyPin pin;
    pin = ByteArray(tok::settings::kDefaultUserPin);
    return pin;
}

/// "P2" as it must read after writing one container record into base.
tokemu::Bytes withRecord(tokemu::Bytes base, unsigned slot, const std::string& name,
                         std::uint8_t sign, std::uint8_t ex, std::uint8_t type)
{
    // An empty name stands for a freed slot, so its header starts with 0 instead of 1.
    const bool used = !name.empty();
    // The header holds the used flag, then sign, ex and type as passed. For slot 1 it occupies
    // offsets 260..263 and the name 385..449.
    const std::uint8_t header[4] = {static_cast<std::uint8_t>(used ? 1 : 0), sign, ex, type};
    std::copy(header, header + 4, base.begin() + kHeaders + 4 * slot);
    auto field = base.begin() + kNames + kNameSize * slot;
    // Zeroing the whole field first removes any longer earlier name, so the result matches a
    // freshly written record.
    std::fill(field, field + kNameSize, 0);
    std::copy(name.begin(), name.end(), field);
    return base;
}

}  // namespace

TEST_F(DeviceTest, ContainersAreCreatedUpdatedAndDeletedInP2)
{
    auto dev = openDevice();
    const tokemu::Bytes before = file(devtest::kP2);

    ContainerInfo a, b;
    ASSERT_EQ(dev->createContainer(ByteArray("alpha"), a).code(), 0);
    // createContainer alone leaves P2 untouched; only updateContainer writes the record.
    EXPECT_EQ(file(devtest::kP2), before);  // the record waits for its update
    ASSERT_EQ(dev->createContainer(ByteArray("beta"), b).code(), 0);
    // SO_TYPE_SM2 ends up as type byte 2 in the header and as _soType 2 in the listing.
    a._soType = ContainerInfo::SO_TYPE_SM2;
    ASSERT_EQ(dev->updateContainer(a).code(), 0);
    ASSERT_EQ(dev->updateContainer(b).code(), 0);
    tokemu::Bytes expect = withRecord(before, 0, "alpha", 0, 0, 2);
    expect = withRecord(expect, 1, "beta", 0, 0, 0);
    EXPECT_EQ(file(devtest::kP2), expect);

    // A new name for "beta": a new record, then the old one goes.
    ContainerInfo renamed;
    // A rename is done as a create in the next free slot, 2, followed by deleting slot 1, whose
    // header and name are then zeroed.
    ASSERT_EQ(dev->createContainer(ByteArray("gamma"), renamed).code(), 0);
    ASSERT_EQ(dev->updateContainer(renamed).code(), 0);
    UKeyPin noPin;
    // With no key pair attached the delete needs no PIN, and the responder sees no request.
    ASSERT_EQ(dev->deleteContainer(b, noPin).code(), 0);  // no key: no PIN asked
    EXPECT_EQ(responder_->requestCount(), 0u);
    expect = withRecord(expect, 2, "gamma", 0, 0, 0);
    expect = withRecord(expect, 1, "", 0, 0, 0);
    EXPECT_EQ(file(devtest::kP2), expect);

    std::vector<ContainerInfo> list;
    ASSERT_EQ(dev->enumContainers(list).code(), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]._name.toByteArray(), ByteArray("alpha"));
    EXPECT_EQ(list[0]._soType, 2);
    EXPECT_EQ(list[1]._name.toByteArray(), ByteArray("gamma"));

    ContainerInfo found;
    // The deleted name is no longer found. Updating a record that does not exist reports E_T_FAIL.
    EXPECT_EQ(dev->connectContainer(ByteArray("beta"), found).code(), tok::E_T_GET_CONTAINER_INFO);
    ContainerInfo ghost;
    ghost._name = ByteArray("beta");
    EXPECT_EQ(dev->updateContainer(ghost).code(), tok::E_T_FAIL);

    // A device opened afresh reads the same records back.
    dev->close().code();
    // A newly made device must read the records from the card, so the same list shows they were
    // stored there.
    auto again = openDevice();
    ASSERT_EQ(again->enumContainers(list).code(), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]._name.toByteArray(), ByteArray("gamma"));
}

TEST_F(DeviceTest, TheNinthContainerIsRefused)
{
    auto dev = openDevice();
    for (int i = 0; i < 8; ++i) {
        ContainerInfo c;
        ASSERT_EQ(dev->createContainer(ByteArray(("c" + std::to_string(i)).c_str()), c).code(), 0);
        ASSERT_EQ(dev->updateContainer(c).code(), 0);
    }
    ContainerInfo existing;
    // Creating a name that already exists succeeds even with every slot taken; only the new name
    // c8 is refused.
    EXPECT_EQ(dev->createContainer(ByteArray("c3"), existing).code(), 0);
    ContainerInfo ninth;
    EXPECT_EQ(dev->createContainer(ByteArray("c8"), ninth).code(), tok::E_T_NO_FREE_CONTAINER);
    const tokemu::Bytes p2 = file(devtest::kP2);
    // Every header's used byte stays 1 after the refusal.
    for (unsigned slot = 0; slot < 8; ++slot) EXPECT_EQ(p2[kHeaders + 4 * slot], 1) << slot;
}

TEST_F(DeviceTest, IdleSlotIsHandedOutOnceUntilAKeyIsMade)
{
    auto dev = openDevice();
    UKeyPin pin;
    Handle h1, h2;
    // While no key has been made, repeated requests for an idle type-3 object return the same
    // handle. That handle is slot 0x81, and its state is still undefined.
    ASSERT_EQ(dev->getIdleObject(3, h1, pin).code(), 0);
    ASSERT_EQ(dev->getIdleObject(3, h2, pin).code(), 0);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(h1.getId(), 0x81);
    SecureObject* obj = dev->getSecureObject(h1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->getState(), tok::STATE_UNDEFINE);
    // Type 2 is reported as not supported by getIdleObject.
    EXPECT_EQ(dev->getIdleObject(2, h1, pin).code(), tok::E_T_NOT_SUPPORT);

    // A container naming the idle slot: no key while listing, the object
    // when connecting.
    ContainerInfo c;
    ASSERT_EQ(dev->createContainer(ByteArray("k"), c).code(), 0);
    c._hSignObj = h2;
    ASSERT_EQ(dev->updateContainer(c).code(), 0);
    // The sign byte of slot 0's header records the slot id 0x81.
    EXPECT_EQ(file(devtest::kP2)[kHeaders + 1], 0x81);
    std::vector<ContainerInfo> list;
    ASSERT_EQ(dev->enumContainers(list).code(), 0);
    ASSERT_EQ(list.size(), 1u);
    // Listing leaves the sign handle unset because the slot holds no key, while connecting by name
    // returns it.
    EXPECT_FALSE(list[0]._hSignObj.isValid());
    ContainerInfo found;
    ASSERT_EQ(dev->connectContainer(ByteArray("k"), found).code(), 0);
    EXPECT_EQ(found._hSignObj, h2);
}

TEST_F(DeviceTest, ObjectTypesAreCheckedBeforeTheConnection)
{
    UKeyDeviceV5 closed(devtest::sg0());
    std::list<Handle> list;
    UKeyPin pin;
    Handle h;
    // Type checks come first. An unsupported type gives E_T_INVALID_PARAM on a device never
    // opened, while a valid type 3 reaches the missing connection and gives E_T_INVALID_HANDLE.
    EXPECT_EQ(closed.enumObjects(1, list).code(), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(closed.getIdleObject(4, h, pin).code(), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(closed.enumObjects(3, list).code(), tok::E_T_INVALID_HANDLE);
}

TEST_F(DeviceTest, KeyPairSlotsAreListedAndResetWithTheUserPin)
{
    auto dev = openDevice();
    std::list<Handle> list;
    ASSERT_EQ(dev->enumObjects(3, list).code(), 0);
    EXPECT_TRUE(list.empty());  // a factory token holds no key pair

    // Put a key pair into slot 0x82 behind the device's back, then list.
    UKeyPin pin = userPin();
    // The key is generated on a separate connection, so the open device cannot know of it. The
    // test then marks the slot's state in P2 and reopens so the device reads that change.
    DeviceHandle h;
    ASSERT_TRUE(c_connectDevice(devtest::sg0(), h));
    ASSERT_EQ(c_verifyPin(h, PIN_TYPE_USER, pin), 0x9000);
    ASSERT_EQ(c_generateKeyPair(h, 0x82, tok::ALGO_RSA1024), 0x9000);
    c_disconnectDevice(h);
    tokemu::Bytes p2 = file(devtest::kP2);
    p2[11] = tok::STATE_GEN_KEYPAIR;  // 0x82 03 02
    setFile(devtest::kP2, p2);
    dev->close().code();
    dev = openDevice();
    ASSERT_EQ(dev->enumObjects(3, list).code(), 0);
    ASSERT_EQ(list.size(), 1u);
    const Handle key = list.front();
    EXPECT_EQ(key.getId(), 0x82);

    // Wrong PIN: nothing changes.
    UKeyPin wrong;
    wrong = ByteArray("00000000");
    // A wrong PIN is refused before anything is written.
    EXPECT_EQ(dev->resetObject(key, wrong).code(), tok::E_T_PIN_INCORRECT);
    EXPECT_EQ(file(devtest::kP2), p2);

    // Reset with the right PIN sets the state to idle both in P2 and in the object, and zeroes the
    // first four bytes of file 0x0C82.
    ASSERT_EQ(dev->resetObject(key, pin).code(), 0);
    EXPECT_EQ(file(devtest::kP2)[11], tok::STATE_IDLE);
    EXPECT_EQ(dev->getSecureObject(key)->getState(), tok::STATE_IDLE);
    const tokemu::Bytes cert = file(0x0C82);
    EXPECT_EQ(tokemu::Bytes(cert.begin(), cert.begin() + 4), tokemu::Bytes(4, 0));

    // Attribute access needs a key-pair object.
    std::map<int, ByteArrayBuffer> attrs;
    // The object with id 1 is not a key pair, so attribute reads are not supported. A default
    // Handle is invalid.
    const Handle userPinObject = Handle::createHandle(Handle::KIND_OBJECT, 1);
    EXPECT_EQ(dev->readSecureObjectAttributes(userPinObject, attrs, pin).code(),
              tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(dev->resetObject(Handle(), pin).code(), tok::E_T_INVALID_HANDLE);
}

// ---- Initialisation --------------------------------------------------------------

TEST(InitResult, DirectCardAnswers)
{
    // 0x63C3 and 0x63C9 count as a wrong PIN, and 0x63C0 and 0x6983 as locked. 0x63CA and unlisted
    // words fall through to E_T_FAIL, and 0 counts as success like 0x9000.
    const struct {
        int sw;
        int result;
    } cases[] = {
        {0x6F00, tok::E_T_PENDING},    {0x9000, 0},
        {0, 0},                        {0x63C3, tok::E_T_PIN_INCORRECT},
        {0x63C9, tok::E_T_PIN_INCORRECT}, {0x63C0, tok::E_T_PIN_LOCKED},
        {0x6983, tok::E_T_PIN_LOCKED}, {0x63CA, tok::E_T_FAIL},
        {0x6A80, tok::E_T_FAIL},       {-1, tok::E_T_FAIL},
    };
    for (const auto& c : cases) EXPECT_EQ(UKeyDeviceV5::initResult(c.sw), c.result) << std::hex << c.sw;
}

TEST(ButtonPoll, CardAnswers)
{
    // Unlike initResult, 0x6F00 gives 1 and an unlisted word such as 0x6A82 gives -1. A null
    // argument to getUserOperator also gives -1.
    const struct {
        int sw;
        int result;
    } cases[] = {
        {0x6F00, 1}, {0x9000, 0}, {0x63C1, tok::E_T_PIN_INCORRECT}, {0x6988, tok::E_T_PIN_INCORRECT},
        {0x63C0, tok::E_T_PIN_LOCKED}, {0x6983, tok::E_T_PIN_LOCKED},
        {0x6987, tok::E_T_KEY_STATUS_6987}, {0x6A86, tok::E_T_DEFAULT_PIN},
        {0x6A87, tok::E_T_KEY_CANCEL}, {0x10000040, tok::E_T_DEVICE_LAYER}, {0x6A82, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(UKeyDeviceV5::operatorResult(c.sw), c.result) << std::hex << c.sw;
    EXPECT_EQ(UKeyDeviceV5::getUserOperator(nullptr), -1);
}

TEST_F(DeviceTest, InitialisationConfirmedOnTheTokenRewritesP2)
{
    auto dev = openDevice();
    ContainerInfo c;
    ASSERT_EQ(dev->createContainer(ByteArray("old"), c).code(), 0);
    ASSERT_EQ(dev->updateContainer(c).code(), 0);
    // The emulated button confirms, so initialisation completes after the notice is shown.
    bus().withCard(0, [](tokemu::Card& card) { card.setButton(true, 2); });

    UKeyPin pin;
    pin = ByteArray("24681357");
    ASSERT_EQ(dev->initToken(pin).code(), 0);
    const ByteArray factory = DeviceConfigFile::factoryImage();
    EXPECT_EQ(file(devtest::kP2), devtest::bytes(factory));
    // The key-screen notice was shown and closed.
    ASSERT_EQ(responder_->requestCount(), 2u);
    EXPECT_EQ(responder_->requests()[0].wndType, 119);
    // Listing after initialisation shows no containers, matching the factory P2.
    std::vector<ContainerInfo> list;
    ASSERT_EQ(dev->enumContainers(list).code(), 0);
    EXPECT_TRUE(list.empty());
    // The new PIN is the token's user PIN now.
    DeviceHandle h;
    ASSERT_TRUE(c_connectDevice(devtest::sg0(), h));
    EXPECT_EQ(c_verifyPin(h, PIN_TYPE_USER, pin), 0x9000);
    c_disconnectDevice(h);
}

TEST_F(DeviceTest, InitialisationRefusedOnTheTokenKeepsP2)
{
    auto dev = openDevice();
    ContainerInfo c;
    ASSERT_EQ(dev->createContainer(ByteArray("old"), c).code(), 0);
    ASSERT_EQ(dev->updateContainer(c).code(), 0);
    const tokemu::Bytes before = file(devtest::kP2);
    // The emulated button refuses. initToken returns E_T_KEY_CANCEL with status 0x6A87, P2 keeps
    // its container, and getLastError keeps the same code.
    bus().withCard(0, [](tokemu::Card& card) { card.setButton(false, 1); });

    UKeyPin pin;
    pin = ByteArray("24681357");
    UKeyError rc = dev->initToken(pin);
    EXPECT_EQ(rc.code(), tok::E_T_KEY_CANCEL);
    EXPECT_EQ(rc.sw(), 0x6A87);
    EXPECT_EQ(file(devtest::kP2), before);
    EXPECT_EQ(dev->getLastError().code(), tok::E_T_KEY_CANCEL);
}

TEST_F(DeviceTest, InitialisationTheTokenEndsWithALockedPinKeepsP2)
{
    auto dev = openDevice();
    const tokemu::Bytes before = file(devtest::kP2);
    bus().withCard(0, [](tokemu::Card& card) {
        card.setButton(true, 1);
        // The button is pressed, but the card answers 0x6983, which maps to E_T_PIN_LOCKED and
        // leaves P2 as it was.
        card.injectButtonStatus(0x6983);
    });
    UKeyPin pin;
    pin = ByteArray("24681357");
    UKeyError rc = dev->initToken(pin);
    EXPECT_EQ(rc.code(), tok::E_T_PIN_LOCKED);
    EXPECT_EQ(rc.sw(), 0x6983);
    EXPECT_EQ(file(devtest::kP2), before);
}

// ---- Digest sessions ------------------------------------------------------------

TEST_F(DeviceTest, DigestSessionsMatchLibcrypto)
{
    auto dev = openDevice();
    const struct {
        int type;
        const char* name;
    } digests[] = {{48, "MD5"}, {49, "SHA1"}, {50, "SHA256"}, {51, "SHA384"}, {52, "SHA512"}, {54, "SM3"}};
    const ByteArray part1("The quick brown fox "), part2("jumps over the lazy dog");
    for (const auto& d : digests) {
        Handle s;
        ASSERT_EQ(dev->hashCalcInit(s, d.type).code(), 0) << d.name;
        // Feeding the text in two parts checks that updates accumulate into one digest.
        ASSERT_EQ(dev->hashCalcUpdate(s, part1).code(), 0);
        ASSERT_EQ(dev->hashCalcUpdate(s, part2).code(), 0);
        ByteArray out;
        ASSERT_EQ(dev->hashCalcFinal(s, out).code(), 0);

        const ByteArray all = part1 + part2;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned mdLen = 0;
        ASSERT_EQ(EVP_Digest(all.data(), all.length(), md, &mdLen, EVP_get_digestbyname(d.name), nullptr), 1);
        EXPECT_EQ(out, ByteArray(md, mdLen)) << d.name;

        Handle again;  // one session per algorithm: the same Handle
        ASSERT_EQ(dev->hashCalcInit(again, d.type).code(), 0);
        EXPECT_EQ(again, s);
    }
    Handle s;
    EXPECT_EQ(dev->hashCalcInit(s, 53).code(), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(dev->hashCalcInit(s, 55).code(), tok::E_T_NOT_SUPPORT);
}

TEST_F(DeviceTest, SessionHandlesOfTheWrongKindAreRefused)
{
    auto dev = openDevice();
    Handle hash, symm;
    ASSERT_EQ(dev->hashCalcInit(hash, 54).code(), 0);
    const ByteArray key(static_cast<unsigned char>(0x11), 16);
    ASSERT_EQ(dev->symmCalcInit(true, 41, 1, 1, 0, key, ByteArray(), symm).code(), 0);
    ByteArray out;
    // Each kind of session rejects the other kind's handle with E_T_NOT_SUPPORT. A handle of kind
    // 2 with id 0x1031 names no session and gives E_T_INVALID_HANDLE.
    EXPECT_EQ(dev->symmCalcUpdate(hash, ByteArray("x"), out).code(), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(dev->hashCalcUpdate(symm, ByteArray("x")).code(), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(dev->hashCalcFinal(Handle::createHandle(2, 0x1031), out).code(),
              tok::E_T_INVALID_HANDLE);
    // Type 39 is refused on this device, though type 41 with the same arguments works.
    EXPECT_EQ(dev->symmCalcInit(true, 39, 1, 1, 0, key, ByteArray(), symm).code(),
              tok::E_T_NOT_SUPPORT);

    // A whole SM4 session on the host against libcrypto.
    ASSERT_EQ(dev->symmCalcInit(true, 41, 1, 1, 0, key, ByteArray(), symm).code(), 0);
    ByteArray first, last;
    // libcrypto pads by default, so the 20 bytes become 32 bytes of ciphertext. first plus last
    // must equal that, whatever the split between them.
    ASSERT_EQ(dev->symmCalcUpdate(symm, ByteArray("twenty bytes of text"), first).code(), 0);
    ASSERT_EQ(dev->symmCalcFinal(symm, last).code(), 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char buf[64];
    int n1 = 0, n2 = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_get_cipherbyname("SM4-ECB"), nullptr, key.data(), nullptr), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, buf, &n1, reinterpret_cast<const unsigned char*>("twenty bytes of text"), 20), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx, buf + n1, &n2), 1);
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(first + last, ByteArray(buf, static_cast<unsigned>(n1 + n2)));
}

// ---- Attributes and containers with key pairs ----------------------------------

namespace {

class KeyPairTest : public DeviceTest {
protected:
    /// Generates an RSA-1024 key pair in slot 0x82 behind the device's back
    /// and records it in "P2"; returns a freshly opened device.
    std::shared_ptr<UKeyDeviceV5> deviceWithKey()
    {
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void.
        UKeyPin pin = userPin();
        DeviceHandle h;
        EXPECT_TRUE(c_connectDevice(devtest::sg0(), h));
        EXPECT_EQ(c_verifyPin(h, PIN_TYPE_USER, pin), 0x9000);
        EXPECT_EQ(c_generateKeyPair(h, 0x82, tok::ALGO_RSA1024), 0x9000);
        c_disconnectDevice(h);
        tokemu::Bytes p2 = file(devtest::kP2);
        // Byte 11 is the 0x82 entry's state byte in the stored table. Setting it lets the reopened
        // device see the key.
        p2[11] = tok::STATE_GEN_KEYPAIR;
        setFile(devtest::kP2, p2);
        return openDevice();
    }
    const Handle key_ = Handle::createHandle(Handle::KIND_OBJECT, 0x82);
};

}  // namespace

TEST_F(KeyPairTest, AttributeWritesNeedTheUserPin)
{
    auto dev = deviceWithKey();
    const tokemu::Bytes attrFile = file(0x0A82);
    std::map<int, ByteArray> label{{0x3, ByteArray("my key")}};
    UKeyPin wrong;
    wrong = ByteArray("11111111");
    // A wrong PIN leaves file 0x0A82 exactly as it was.
    EXPECT_EQ(dev->updateSecureObjectAttributes(key_, label, wrong).code(), tok::E_T_PIN_INCORRECT);
    EXPECT_EQ(file(0x0A82), attrFile);

    UKeyPin pin = userPin();
    ASSERT_EQ(dev->updateSecureObjectAttributes(key_, label, pin).code(), 0);
    std::map<int, ByteArrayBuffer> read{{0x3, ByteArrayBuffer(128)}};
    UKeyPin none;
    // Reading needs no PIN. Only the first six bytes are compared because the 128-byte buffer may
    // hold more.
    ASSERT_EQ(dev->readSecureObjectAttributes(key_, read, none).code(), 0);
    EXPECT_EQ(read.at(0x3).toByteArray().left(6), ByteArray("my key"));
}

TEST_F(KeyPairTest, DeletingAContainerResetsItsKeyPairs)
{
    auto dev = deviceWithKey();
    ContainerInfo c;
    ASSERT_EQ(dev->createContainer(ByteArray("signer"), c).code(), 0);
    c._hSignObj = key_;
    c._soType = ContainerInfo::SO_TYPE_RSA;
    ASSERT_EQ(dev->updateContainer(c).code(), 0);
    std::vector<ContainerInfo> list;
    ASSERT_EQ(dev->enumContainers(list).code(), 0);
    ASSERT_EQ(list.size(), 1u);
    // Unlike the idle slot, a slot holding a key is returned by the listing.
    EXPECT_EQ(list[0]._hSignObj, key_);

    UKeyPin wrong;
    wrong = ByteArray("11111111");
    // A wrong PIN stops the delete before the header is cleared.
    EXPECT_EQ(dev->deleteContainer(c, wrong).code(), tok::E_T_PIN_INCORRECT);
    EXPECT_EQ(file(devtest::kP2)[kHeaders], 1);  // still there

    UKeyPin pin = userPin();
    // Deleting with the right PIN also resets the key pair: its state byte turns idle and the
    // container header is zeroed.
    ASSERT_EQ(dev->deleteContainer(c, pin).code(), 0);
    const tokemu::Bytes p2 = file(devtest::kP2);
    EXPECT_EQ(p2[11], tok::STATE_IDLE);
    EXPECT_EQ(tokemu::Bytes(p2.begin() + kHeaders, p2.begin() + kHeaders + 4), tokemu::Bytes(4, 0));
    ASSERT_EQ(dev->enumContainers(list).code(), 0);
    EXPECT_TRUE(list.empty());
}

namespace {

// A device that may not use the card's symmetric sessions.
class NoCardSymmDevice : public UKeyDevice {
public:
    // Both factory methods return null, so this device can make no secure objects.
    NoCardSymmDevice() : UKeyDevice(0) {}
    SecureObject* createSoInstance(int, int) override { return nullptr; }
    SecureObject* createSoInstance(int, int, SecureObjectInfo) override { return nullptr; }
};

}  // namespace

TEST(DeviceSessions, CardSessionsNeedTheDevicesPermission)
{
    NoCardSymmDevice dev;
    Handle s;
    const ByteArray key(static_cast<unsigned char>(1), 16);
    // These three types are refused with E_T_NOT_SUPPORT by this device.
    for (int type : {38, 40, 39})
        EXPECT_EQ(dev.symmCalcInit(true, type, 1, 0, 0, key, ByteArray(), s).code(), tok::E_T_NOT_SUPPORT) << type;
    // Types without an object of this device: no object made.
    EXPECT_EQ(dev.symmCalcInit(true, 32, 1, 0, 0, key, ByteArray(), s).code(), tok::E_T_INVALID_PARAM);
    // open is not supported on this device either.
    EXPECT_EQ(dev.open().code(), tok::E_T_NOT_SUPPORT);
}
