// SPDX-License-Identifier: Apache-2.0
// The SKF application object against the emulated token and the scripted
// pop-up program: PIN calls and the login state, containers, the naming of
// real containers, and the tidying before key generation.
#include <cstring>

#include "skf_fixture.h"

using namespace skftest;
using popsim::Action;

namespace {

// The token's default user PIN, fed to the pop-up program as the reply and to changPIN as the old
// PIN.
const std::string kDefault = tok::settings::kDefaultUserPin;

// Fixture for CApplicationObj. app(false) gives an application on which createContainer is refused
// as not logged in, and app() gives one on which it succeeds.
class SkfApplicationTest : public SkfObjTest {
protected:
    /// A temporary container with a key of the given type (0: none).
    void* withKey(const std::string& name, int type)
    {
        // The key is generated with the user PIN, so it becomes the new container's signing key,
        // which the tests later read as m_hSigKey.
        void* h = create(name);
        UKeyPin pin = userPin();
        // Type 1 makes an RSA-1024 key and type 2 an SM2 key. Any other value leaves the container
        // without a key, as C and M rely on below.
        if (type == 1) {
            RSAPUBLICKEYBLOB blob;
            EXPECT_EQ(ctn(h)->genRSAKeyPair(1024, &blob, pin), SAR_OK);
        } else if (type == 2) {
            ECCPUBLICKEYBLOB blob;
            EXPECT_EQ(ctn(h)->genECCKeyPair(SGD_SM2_1, &blob, pin), SAR_OK);
        }
        return h;
    }
    // Names of the container records stored on the token, in record order. _name is copied by its
    // length, so no terminating zero is needed.
    std::vector<std::string> recordNames()
    {
        std::vector<std::string> names;
        for (const ContainerInfo& c : records())
            names.emplace_back(reinterpret_cast<const char*>(c._name.data()), c._name.length());
        return names;
    }
};

}  // namespace

TEST_F(SkfApplicationTest, VerifyPin)
{
    CApplicationObj* a = app(false);
    unsigned retry = 0;
    UKeyPin five = plainPin("12345");
    // A five-character PIN is a parameter error and PIN type 0 is unsupported. Both are refused
    // before the pop-up program is asked, so its request count stays 0.
    EXPECT_EQ(a->verifyPIN(1, five, &retry), SAR_INVALIDPARAMERR);
    UKeyPin pin = userPin();
    EXPECT_EQ(a->verifyPIN(0, pin, &retry), SAR_NOTSUPPORTYETERR);
    EXPECT_EQ(responder_->requestCount(), 0u);

    UKeyPin wrong = plainPin("73915482");
    // A wrong PIN returns 0x8103 and leaves 5 of the 6 tries that getPinInfo reports as the
    // maximum.
    EXPECT_EQ(a->verifyPIN(1, wrong, &retry), 0x8103u);
    EXPECT_EQ(retry, 5u);
    EXPECT_FALSE(a->isLoggedIn());

    // An empty PIN is asked in the pop-up program; a cancel is the user's.
    responder_->pushPin(Action::cancel());
    UKeyPin asked;
    EXPECT_EQ(a->verifyPIN(1, asked, &retry), SAR_USER_CANCELLED);
    EXPECT_EQ(retry, 5u);
    // The cancel leaves the count at 5. The scripted reply with the default PIN succeeds, brings
    // the count back to 6 and logs in, and the PIN object then holds the value asked for.
    responder_->pushPin(Action::pinReply(kDefault));
    ASSERT_EQ(a->verifyPIN(1, asked, &retry), SAR_OK);
    EXPECT_EQ(retry, 6u);
    EXPECT_TRUE(a->isLoggedIn());
    EXPECT_FALSE(a->getUserPin()->isEmpty());
    // clearSecureState both ends the login and empties the stored user PIN.
    EXPECT_EQ(a->clearSecureState(), SAR_OK);
    EXPECT_FALSE(a->isLoggedIn());
    EXPECT_TRUE(a->getUserPin()->isEmpty());
}

TEST_F(SkfApplicationTest, ChangeAndUnblockPin)
{
    CApplicationObj* a = app();
    unsigned retry = 0, maxRetry = 0, left = 0;
    bool isDefault = false;
    // A fresh token reports 6 tries out of 6 and the default PIN still in use.
    ASSERT_EQ(a->getPinInfo(1, &maxRetry, &left, &isDefault), SAR_OK);
    EXPECT_EQ(maxRetry, 6u);
    EXPECT_EQ(left, 6u);
    EXPECT_TRUE(isDefault);
    EXPECT_EQ(a->getPinInfo(0, &maxRetry, &left, &isDefault), SAR_NOTSUPPORTYETERR);

    // A new PIN that contains the default one is refused as a parameter error.
    std::string withDefault = "x" + kDefault;
    EXPECT_EQ(a->changPIN(1, const_cast<char*>(kDefault.c_str()), withDefault.data(), &retry),
              SAR_INVALIDPARAMERR);
    EXPECT_FALSE(a->isLoggedIn());  // reset before anything is tried
    // Five digits are too short for a new PIN, PIN type 0 is unsupported, and a wrong old PIN
    // costs one try (5 left).
    char shortPin[] = "12345", newPin[] = "46820571", wrong[] = "73915482";
    EXPECT_EQ(a->changPIN(1, const_cast<char*>(kDefault.c_str()), shortPin, &retry),
              SAR_INVALIDPARAMERR);
    EXPECT_EQ(a->changPIN(0, const_cast<char*>(kDefault.c_str()), newPin, &retry),
              SAR_NOTSUPPORTYETERR);
    EXPECT_EQ(a->changPIN(1, wrong, newPin, &retry), 0x8103u);
    EXPECT_EQ(retry, 5u);
    // With the button refused the change ends as SAR_KEY_CANCELLED, so a change is confirmed on
    // the token. With it pressed the change succeeds and the count is back to 6.
    button(false);
    EXPECT_EQ(a->changPIN(1, const_cast<char*>(kDefault.c_str()), newPin, &retry),
              SAR_KEY_CANCELLED);
    button(true);
    ASSERT_EQ(a->changPIN(1, const_cast<char*>(kDefault.c_str()), newPin, &retry), SAR_OK);
    EXPECT_EQ(retry, 6u);
    ASSERT_EQ(a->getPinInfo(1, &maxRetry, &left, &isDefault), SAR_OK);
    // Once the PIN has been changed it no longer counts as the default.
    EXPECT_FALSE(isDefault);

    // Unblocking needs the admin PIN and sets the reloaded PIN, which then logs in.
    char admin[] = "12345678", reloaded[] = "11223344", badAdmin[] = "87654321";
    EXPECT_NE(a->unblockPIN(badAdmin, reloaded, &retry), SAR_OK);
    ASSERT_EQ(a->unblockPIN(admin, reloaded, &retry), SAR_OK);
    UKeyPin pin = plainPin("11223344");
    EXPECT_EQ(a->verifyPIN(1, pin, &retry), SAR_OK);
}

TEST_F(SkfApplicationTest, ContainersAndTheirList)
{
    CApplicationObj* a = app(false);
    void* h = nullptr;
    char first[] = "first", second[] = "second", missing[] = "missing";
    // Without a login no container can be made. The list of a fresh application is empty, with
    // length 0 even though the caller offered 99.
    EXPECT_EQ(a->createContainer(first, 0, &h), SAR_USER_NOT_LOGGED_IN);
    unsigned len = 99;
    ASSERT_EQ(a->enumContainer(nullptr, &len), SAR_OK);
    EXPECT_EQ(len, 0u);

    a = app();
    void *h1 = nullptr, *h2 = nullptr, *again = nullptr;
    ASSERT_EQ(a->createContainer(first, 0, &h1), SAR_OK);
    ASSERT_EQ(a->createContainer(second, 0, &h2), SAR_OK);
    // Handle codes count up by 0x100 for each container made in the application: the first gets
    // 0x80110100, the second 0x80110200.
    EXPECT_EQ(tok::skf::handleCode(h1), 0x80110100ull);
    EXPECT_EQ(tok::skf::handleCode(h2), 0x80110200ull);
    // Opening a name that is already open returns the same handle, and an unknown name fails
    // rather than creating a container.
    ASSERT_EQ(a->openContainer(first, &again), SAR_OK);
    EXPECT_EQ(again, h1);
    EXPECT_EQ(a->openContainer(missing, &again), SAR_FAIL);

    void* hv = nullptr;
    ASSERT_TRUE(a->openVirtualContainer(hv));  // memory only: not listed
    // The list is each name with its zero, then one more zero: 5+1 + 6+1 + 1 = 14 bytes. So a
    // buffer of 13 is too small, and len comes back as 14 for the retry.
    const Bytes expected = bytes(std::string("first") + '\0' + "second" + '\0' + '\0');
    char list[32];
    len = 13;
    EXPECT_EQ(a->enumContainer(list, &len), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, expected.size());
    ASSERT_EQ(a->enumContainer(list, &len), SAR_OK);
    EXPECT_EQ(bytes(reinterpret_cast<unsigned char*>(list), len), expected);

    ByteArray name;
    EXPECT_EQ(a->getContainerName(h2, name), SAR_OK);
    EXPECT_EQ(name, ByteArray("second"));
    // Deleting a container makes its handle unknown. Closing can be repeated, and afterwards the
    // handle maps to no object.
    EXPECT_EQ(a->deleteContainer(second), SAR_OK);
    EXPECT_EQ(a->getContainerName(h2, name), SAR_FAIL);
    EXPECT_EQ(a->closeContainer(h1), SAR_OK);
    EXPECT_EQ(a->closeContainer(h1), SAR_OK);
    CContainerObj* c = nullptr;
    EXPECT_FALSE(a->getCtnObj(h1, &c));
}

// withKey leaves an RSA key in "keyed". Creating that name again opens the stored record with its
// RSA type and key, so an SM2 key is then refused.
TEST_F(SkfApplicationTest, ExistingContainerKeepsItsKeyType)
{
    void* h = withKey("keyed", 1);
    CApplicationObj* a = app();
    EXPECT_EQ(a->closeContainer(h), SAR_OK);
    char keyed[] = "keyed";
    ASSERT_EQ(a->createContainer(keyed, 0, &h), SAR_OK);
    EXPECT_EQ(ctn(h)->getCtnType(), CContainerObj::CTN_TYPE_RSA);
    EXPECT_TRUE(ctn(h)->m_hSigKey.isValid());
    ECCPUBLICKEYBLOB blob;
    UKeyPin pin = userPin();
    EXPECT_EQ(ctn(h)->genECCKeyPair(SGD_SM2_1, &blob, pin), SAR_FAIL);
}

TEST_F(SkfApplicationTest, EightContainersAtMost)
{
    CApplicationObj* a = app();
    // Eight containers fill the application. The ninth is refused, and createRealContainer fails
    // as well once the eight exist.
    for (int i = 0; i < 8; ++i) {
        std::string name = "c" + std::to_string(i);
        void* h = nullptr;
        ASSERT_EQ(a->createContainer(name.data(), 0, &h), SAR_OK) << i;
    }
    void* h = nullptr;
    char ninth[] = "ninth";
    EXPECT_EQ(a->createContainer(ninth, 0, &h), SAR_REACH_MAX_CONTAINER_COUNT);
    ByteArray real;
    EXPECT_EQ(a->createRealContainer(true, ByteArray("c0"), real), SAR_UNKNOWNERR);
}

TEST_F(SkfApplicationTest, RealContainerNames)
{
    const ByteArray s(serial().c_str());
    const struct {
        const char* name;
        int type;
        bool serialGiven;
        bool real;
    } cases[] = {
        {"EMU0000000000001_SM2", 2, true, true},
        {"EMU0000000000001_SM2_more", 2, true, true},
        {"xEMU0000000000001_SM2", 2, true, false},
        {"EMU0000000000001_SM2", 1, true, false},
        {"EMU0000000000001_RSA", 1, true, true},
        {"EMU0000000000001_RSA", 0, true, true},
        {"EMU0000000000001_SM2", 0, true, true},
        {"EMU0000000000001", 0, true, false},
        {"any_RSA", 1, false, true},
        {"any_RSA", 2, false, false},
        {"plain", 0, false, false},
    };
    // Each name is judged against the token's serial, or no serial, for key type 0, 1 or 2. The
    // cases expect a real name to start with the serial followed by _RSA for type 1, _SM2 for type
    // 2, or either for type 0, with extra text after that allowed. With no serial only the _RSA or
    // _SM2 part counts.
    for (const auto& c : cases)
        EXPECT_EQ(CContainerObj::isRealConName(c.serialGiven ? s : ByteArray(), c.type,
                                               ByteArray(c.name)),
                  c.real)
            << c.name << " " << c.type;
}

TEST_F(SkfApplicationTest, KeyGenerationTidiesTemporaryContainersAndKeys)
{
    // Five containers in this order: the real SM2 one and B (RSA) with keys, A with an SM2 key, C
    // and M with none. Their handle codes run from 0x80110100 to 0x80110500, so A's is 0x80110300.
    const std::string real = serial() + "_SM2";
    void* hReal = withKey(real, 2);
    void* hB = withKey("B", 1);
    withKey("A", 2);
    withKey("C", 0);
    withKey("M", 0);
    const Handle realKey = ctn(hReal)->m_hSigKey, bKey = ctn(hB)->m_hSigKey;
    // A key object no container names.
    UKeyPin pin = userPin();
    Handle orphan;
    ASSERT_EQ(T_GetIdleObject(dev_.getInnerDevHandle(), 3, orphan, pin).code(), 0);
    ASSERT_EQ(T_GenKeyPair(dev_.getInnerDevHandle(), orphan, 19, pin).code(), 0);
    // The four key objects are the keys of the real container, B and A, plus the orphan.
    ASSERT_EQ(keyObjects().size(), 4u);

    CApplicationObj* a = app();
    ByteArray unused;
    // Tidying with M as the container in use keeps the records of the real container, B and M, and
    // only the keys of the real container and B. A and C lose their records, A's key and the
    // orphan are freed, and three open containers remain.
    ASSERT_EQ(a->resetUnUsedKey(true, ByteArray("M"), unused), SAR_OK);
    EXPECT_EQ(recordNames(), (std::vector<std::string>{real, "B", "M"}));
    EXPECT_EQ(keyObjects(), (std::vector<int>{realKey.getId(), bKey.getId()}));
    CContainerObj* gone = nullptr;
    EXPECT_EQ(a->m_openContainers.size(), 3u);
    EXPECT_FALSE(a->getCtnObj(tok::skf::codeHandle(0x80110300), &gone));  // A

    // Once the login is cleared, both tidying and making a real container are refused.
    a->clearSecureState();
    EXPECT_EQ(a->resetUnUsedKey(true, ByteArray("M"), unused), SAR_USER_NOT_LOGGED_IN);
    ByteArray realName;
    EXPECT_EQ(a->createRealContainer(true, ByteArray("M"), realName), SAR_USER_NOT_LOGGED_IN);
}

TEST_F(SkfApplicationTest, CertificateImportMakesTheRealContainerFirst)
{
    CApplicationObj* a = app();
    ByteArray realName;
    // The first call makes the serial-named SM2 record with no keys yet. The second finds that
    // record and opens no new container, so the token still holds one record.
    ASSERT_EQ(a->createRealContainer(true, ByteArray("tmp"), realName), SAR_OK);
    const std::string real = serial() + "_SM2";
    EXPECT_EQ(realName, ByteArray(real.c_str()));
    ContainerInfo info;
    ASSERT_EQ(T_ConnectContainer(dev_.getInnerDevHandle(), realName, info).code(), 0);
    EXPECT_EQ(info._soType, 2);
    EXPECT_FALSE(info._hSignObj.isValid());
    EXPECT_FALSE(info._hExObj.isValid());
    // The second time the existing real container is opened.
    const size_t open = a->m_openContainers.size();
    ASSERT_EQ(a->createRealContainer(true, ByteArray("tmp"), realName), SAR_OK);
    EXPECT_EQ(a->m_openContainers.size(), open);
    EXPECT_EQ(records().size(), 1u);
}
