// SPDX-License-Identifier: Apache-2.0
// Objects rebuilt from the token's key pairs, the search, and attribute
// values with the caller's buffer lengths.
#include "tests/pkcs11/emu/p11_fixture.h"
#include "pkcs11/SlotManage.h"
#include "token/api/T_interface.h"

#include <cstring>
#include <memory>

namespace {

using p11test::Bytes;
using p11test::P11Test;

// Puts both key pairs on token 0 and opens a read-write session on the first slot without logging
// in.
class P11ObjectsTest : public P11Test {
protected:
    void SetUp() override
    {
        P11Test::SetUp();
        keys_ = putKeyPairs();
        h_ = open(firstSlot());
    }
    // Reads an attribute that must be exactly one CK_ULONG wide; a value of any other size fails
    // the check and gives 0.
    CK_ULONG ulongOf(CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type)
    {
        const Bytes v = attribute(h_, obj, type);
        CK_ULONG out = 0;
        EXPECT_EQ(v.size(), sizeof out);
        if (v.size() == sizeof out) std::memcpy(&out, v.data(), sizeof out);
        return out;
    }

    p11test::KeyMaterial keys_;
    CK_SESSION_HANDLE h_ = 0;
};

// Before login the objects come in list order: public 2048, certificate, public 1024. The private
// keys hold handles 1 and 4 but stay hidden.
TEST_F(P11ObjectsTest, SearchGivesEveryMatchInListOrder)
{
    // Built on the first search: no C_GetSlotInfo before it.
    const auto all = find(h_);
    // Per key pair: public key, private key (hidden before login), certificate.
    ASSERT_EQ(all.size(), 3u);
    // Handles count up from 0x80000000 and reach the caller sign-extended to 64 bits; handle
    // 0x80000001 is missing here because it belongs to the hidden private key.
    EXPECT_EQ(all[0], 0xFFFFFFFF80000000u);  // sign-extended handles
    EXPECT_EQ(all[1], 0xFFFFFFFF80000002u);
    EXPECT_EQ(all[2], 0xFFFFFFFF80000003u);
    EXPECT_EQ(ulongOf(all[0], CKA_CLASS), CKO_PUBLIC_KEY);
    EXPECT_EQ(ulongOf(all[1], CKA_CLASS), CKO_CERTIFICATE);
    EXPECT_EQ(ulongOf(all[2], CKA_CLASS), CKO_PUBLIC_KEY);

    CK_OBJECT_CLASS priv = CKO_PRIVATE_KEY;
    std::vector<CK_ATTRIBUTE> privTmpl = {{CKA_CLASS, &priv, sizeof priv}};
    // The same class template that finds nothing before login finds both private keys after it.
    EXPECT_TRUE(find(h_, privTmpl).empty());
    ASSERT_EQ(login(h_), CKR_OK);
    const auto keys = find(h_, privTmpl);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], 0xFFFFFFFF80000001u);
    EXPECT_EQ(keys[1], 0xFFFFFFFF80000004u);
    // After login, each pair's public and private key plus the one certificate make 5 objects.
    EXPECT_EQ(find(h_).size(), 5u);

    CK_BBOOL yes = CK_TRUE;
    Bytes id = p11test::keyId(2);
    // The spare pair with id 02 has no certificate, so only its public and private key match.
    EXPECT_EQ(find(h_, {{CKA_TOKEN, &yes, 1}, {CKA_ID, id.data(), id.size()}}).size(), 2u);
    // Labels match as callers read them, without the attribute file's zeros.
    char label[] = "Spare key";
    // The length 9 leaves out the terminating zero, matching the label as it was written.
    EXPECT_EQ(find(h_, {{CKA_LABEL, label, 9}}).size(), 2u);
    Bytes nothing = p11test::keyId(9);
    EXPECT_TRUE(find(h_, {{CKA_ID, nothing.data(), nothing.size()}}).empty());

    // Order of the calls.
    CK_OBJECT_HANDLE out[4];
    CK_ULONG n = 0;
    // C_FindObjects before C_FindObjectsInit is refused.
    EXPECT_EQ(C_FindObjects(h_, out, 4, &n), CKR_OPERATION_NOT_INITIALIZED);
    ASSERT_EQ(C_FindObjectsInit(h_, nullptr, 0), CKR_OK);
    // A second Init while a search is active is refused, and the first search stays open.
    EXPECT_EQ(C_FindObjectsInit(h_, nullptr, 0), CKR_OPERATION_ACTIVE);
    // A null output array is answered with CKR_HOST_MEMORY.
    EXPECT_EQ(C_FindObjects(h_, nullptr, 4, &n), CKR_HOST_MEMORY);
    ASSERT_EQ(C_FindObjectsFinal(h_), CKR_OK);
    // Final closes the search, so a second Final finds nothing to end.
    EXPECT_EQ(C_FindObjectsFinal(h_), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(P11ObjectsTest, AttributesOfTheKeyPairsAndTheCertificate)
{
    ASSERT_EQ(login(h_), CKR_OK);
    const auto all = find(h_);
    ASSERT_EQ(all.size(), 5u);
    // List order after login: public, private, certificate of the signing pair, then public and
    // private of the spare pair.
    const CK_OBJECT_HANDLE pub = all[0], priv = all[1], cert = all[2], pub1024 = all[3];
    EXPECT_EQ(attribute(h_, pub, CKA_MODULUS), keys_.modulus2048);
    EXPECT_EQ(ulongOf(pub, CKA_MODULUS_BITS), 2048u);  // a CK_ULONG
    EXPECT_EQ(ulongOf(pub1024, CKA_MODULUS_BITS), 1024u);
    EXPECT_EQ(attribute(h_, pub1024, CKA_MODULUS), keys_.modulus1024);
    // The exponent 65537 comes back as four big-endian bytes.
    EXPECT_EQ(attribute(h_, pub, CKA_PUBLIC_EXPONENT), (Bytes{0, 1, 0, 1}));
    EXPECT_EQ(ulongOf(priv, CKA_KEY_TYPE), CKK_RSA);
    EXPECT_EQ(attribute(h_, priv, CKA_LABEL), p11test::bytes("Signing key"));
    EXPECT_EQ(attribute(h_, priv, CKA_ID), p11test::keyId(1));
    EXPECT_EQ(attribute(h_, priv, CKA_SIGN), Bytes{1});
    EXPECT_EQ(attribute(h_, pub, CKA_VERIFY), Bytes{1});
    EXPECT_EQ(attribute(h_, cert, CKA_VALUE), keys_.certificate);
    // The private key's CKA_VALUE gives the certificate written to the signing pair.
    EXPECT_EQ(attribute(h_, priv, CKA_VALUE), keys_.certificate);  // as the token library gives it
    EXPECT_EQ(ulongOf(cert, CKA_CERTIFICATE_TYPE), CKC_X_509);
    EXPECT_FALSE(attribute(h_, cert, CKA_SUBJECT).empty());
    EXPECT_FALSE(attribute(h_, cert, CKA_ISSUER).empty());
    // The certificate's serial 0x1234 comes back DER-encoded: tag 02, length 02, bytes 12 34.
    EXPECT_EQ(attribute(h_, cert, CKA_SERIAL_NUMBER), (Bytes{0x02, 0x02, 0x12, 0x34}));
    // A CK_DATE is eight characters.
    EXPECT_EQ(attribute(h_, cert, CKA_START_DATE).size(), 8u);
    EXPECT_TRUE(attribute(h_, pub, CKA_ISSUER).empty());  // only on the certificate
    // The value is 0 while a login's PIN is cached and 1 after logout, as read on the public key.
    EXPECT_EQ(attribute(h_, priv, CKA_ALWAYS_AUTHENTICATE), Bytes{0});  // a PIN is cached
    ASSERT_EQ(C_Logout(h_), CKR_OK);
    EXPECT_EQ(attribute(h_, pub, CKA_ALWAYS_AUTHENTICATE), Bytes{1});
}

// Each template entry is judged on its own: entries that fit are filled and the others read
// CK_UNAVAILABLE_INFORMATION, while the call as a whole answers CKR_BUFFER_TOO_SMALL.
TEST_F(P11ObjectsTest, EachEntryHonoursItsLength)
{
    const CK_OBJECT_HANDLE pub = find(h_)[0];
    unsigned char label[4], id[20], modulus[256];
    CK_ULONG bits = 0;
    CK_ATTRIBUTE tmpl[] = {
        {CKA_LABEL, label, sizeof label},       // "Signing key" does not fit
        {CKA_ID, id, sizeof id},                // fits
        {CKA_MODULUS_BITS, &bits, sizeof bits}, // fits
        {CKA_MODULUS, modulus, 255},            // one byte short
        {CKA_ISSUER, nullptr, 0},               // not on a key
    };
    // The 11-byte label does not fit in 4 bytes and the 256-byte modulus does not fit in 255, so
    // both are marked unavailable; the absent issuer is marked the same way.
    EXPECT_EQ(C_GetAttributeValue(h_, pub, tmpl, 5), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(tmpl[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(tmpl[1].ulValueLen, 20u);
    EXPECT_EQ(Bytes(id, id + 20), p11test::keyId(1));
    EXPECT_EQ(tmpl[2].ulValueLen, sizeof(CK_ULONG));
    EXPECT_EQ(bits, 2048u);
    EXPECT_EQ(tmpl[3].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(tmpl[4].ulValueLen, CK_UNAVAILABLE_INFORMATION);

    // Handle 0 and a handle past the five objects are both invalid.
    EXPECT_EQ(C_GetAttributeValue(h_, 0, tmpl, 1), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(C_GetAttributeValue(h_, 0x80000077, tmpl, 1), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(C_GetAttributeValue(h_, pub, nullptr, 1), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_GetAttributeValue(0, pub, tmpl, 1), CKR_SESSION_HANDLE_INVALID);
    // Any upper half of a handle names the same object.
    EXPECT_EQ(attribute(h_, 0x80000000u, CKA_ID), p11test::keyId(1));
}

// When a wanted attribute is absent or empty, the call answers CKR_ATTRIBUTE_TYPE_INVALID, yet
// present entries are still filled; a too-small buffer makes the call answer CKR_BUFFER_TOO_SMALL
// instead.
TEST_F(P11ObjectsTest, AbsentAttributesMakeTheCallAnswerTypeInvalid)
{
    ASSERT_EQ(login(h_), CKR_OK);
    const auto all = find(h_);
    ASSERT_EQ(all.size(), 5u);
    const CK_OBJECT_HANDLE pub = all[0], priv = all[1], cert = all[2], priv1024 = all[4];
    // An object whose class reads as a private key: its secret parts are
    // refused before any entry is looked at.
    auto secret = std::make_unique<p11::SecretObject>(CKO_PRIVATE_KEY, Handle());
    secret->m_attrs.setAttribute(CKA_CLASS, ByteArray("3"));
    secret->m_attrs.setAttribute(CKA_VALUE, ByteArray("key"));
    p11::SlotPtr slot = p11::get_slot_from_session(h_);
    ASSERT_TRUE(slot);
    slot->m_objects.push_back(std::move(secret));
    // The added object is the sixth entry, so its handle is the base plus 5.
    const CK_OBJECT_HANDLE sensitive = p11::kObjectHandleBase + 5;

    constexpr long kQuery = -1;  // pValue null: a length query
    // room is the buffer size given, or kQuery for a length query; filled says whether the entry
    // must come back with a length.
    struct Entry {
        CK_ATTRIBUTE_TYPE type;
        long room;
        bool filled;
    };
    const struct {
        const char* name;
        CK_OBJECT_HANDLE object;
        CK_RV rv;
        std::vector<Entry> entries;
    } cases[] = {
        {"all present", cert, CKR_OK,
         {{CKA_CLASS, 8, true}, {CKA_VALUE, 4096, true}, {CKA_SUBJECT, 512, true},
          {CKA_LABEL, 64, true}}},
        {"absent beside present", pub, CKR_ATTRIBUTE_TYPE_INVALID,
         {{CKA_ID, 64, true}, {CKA_ISSUER, 512, false}, {CKA_MODULUS, 512, true}}},
        {"empty value (no certificate)", priv1024, CKR_ATTRIBUTE_TYPE_INVALID,
         {{CKA_VALUE, 4096, false}, {CKA_LABEL, 64, true}}},
        {"absent in a length query", cert, CKR_ATTRIBUTE_TYPE_INVALID,
         {{CKA_KEY_TYPE, kQuery, false}, {CKA_VALUE, kQuery, true}}},
        {"always-authenticate beside a vendor type", priv, CKR_ATTRIBUTE_TYPE_INVALID,
         {{CKA_ALWAYS_AUTHENTICATE, 1, true}, {CKA_VENDOR_DEFINED | 1, 64, false}}},
        {"a secret part the key does not carry", priv, CKR_ATTRIBUTE_TYPE_INVALID,
         {{CKA_PRIVATE_EXPONENT, 512, false}, {CKA_SIGN, 1, true}}},
        {"short buffer beside absent", pub, CKR_BUFFER_TOO_SMALL,
         {{CKA_MODULUS, 10, false}, {CKA_ISSUER, 512, false}, {CKA_ID, 64, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> buffers;
        std::vector<CK_ATTRIBUTE> tmpl;
        // A length query gets an empty buffer, and its template entry passes null with length 0.
        for (const Entry& e : c.entries) buffers.emplace_back(e.room > 0 ? e.room : 0);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            tmpl.push_back({e.type, e.room == kQuery ? nullptr : buffers[i].data(),
                            e.room == kQuery ? 0 : static_cast<CK_ULONG>(e.room)});
        }
        EXPECT_EQ(C_GetAttributeValue(h_, c.object, tmpl.data(), tmpl.size()), c.rv);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            // Entries not filled must read CK_UNAVAILABLE_INFORMATION.
            if (!e.filled) {
                EXPECT_EQ(tmpl[i].ulValueLen, CK_UNAVAILABLE_INFORMATION) << std::hex << e.type;
                continue;
            }
            // Filled as a call for that entry alone fills it.
            const Bytes alone = attribute(h_, c.object, e.type);
            // A length query must report the same length that a single-attribute call reports.
            ASSERT_EQ(tmpl[i].ulValueLen, alone.size()) << std::hex << e.type;
            if (e.room != kQuery) {
                EXPECT_EQ(Bytes(buffers[i].begin(), buffers[i].begin() + alone.size()), alone);
            }
        }
    }

    CK_ULONG room = 64;
    unsigned char value[64];
    CK_ATTRIBUTE refused[] = {{CKA_VALUE, value, room}, {CKA_ISSUER, value, room}};
    // The sensitive object is refused as a whole, so neither length is changed and both still read
    // 64.
    EXPECT_EQ(C_GetAttributeValue(h_, sensitive, refused, 2), CKR_ATTRIBUTE_SENSITIVE);
    EXPECT_EQ(refused[0].ulValueLen, room);  // nothing written
    EXPECT_EQ(refused[1].ulValueLen, room);
    CK_ATTRIBUTE label = {CKA_LABEL, value, room};
    // Without a sensitive part in the template, the missing label gives
    // CKR_ATTRIBUTE_TYPE_INVALID.
    EXPECT_EQ(C_GetAttributeValue(h_, sensitive, &label, 1), CKR_ATTRIBUTE_TYPE_INVALID);
}

// After C_Finalize the token is changed through the token library, and C_GetSlotInfo is called
// before the first search to show the objects are rebuilt from the changed token.
TEST_F(P11ObjectsTest, LabelWithoutTextReadsVornAndSlotInfoRebuilds)
{
    ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    // A key pair whose label was written as zero bytes.
    {
        DeviceDescription d;
        d._path = ByteArray("/dev/sg0");
        d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
        Handle dev;
        ASSERT_EQ(T_OpenDevice(d, dev).code(), 0);
        UKeyPin pin;
        pin = ByteArray(p11test::kPin);
        Handle keys[16];
        unsigned count = 16;
        ASSERT_EQ(T_EnumObject(dev, 3, keys, count).code(), 0);
        UKeyObjectAttributeContainer attrs(1);
        attrs.getItem(0)->_attrType = 0x3;
        // The label becomes 128 zero bytes with no text; the second enumerated object is the spare
        // pair's key.
        attrs.getItem(0)->_attrValue.append(ByteArray(static_cast<unsigned char>(0), 128));
        ASSERT_EQ(T_UpdateObjAttribute(dev, keys[1], attrs, pin).code(), 0);
        (void)T_RealCloseDevice(dev);
    }
    const CK_SLOT_ID slot = firstSlot();
    CK_SLOT_INFO info;
    ASSERT_EQ(C_GetSlotInfo(slot, &info), CKR_OK);
    const CK_SESSION_HANDLE h = open(slot);
    const auto all = find(h);
    ASSERT_EQ(all.size(), 3u);
    // Before login the three objects are public 2048, certificate, public 1024; the spare key's
    // empty label reads "VORN".
    EXPECT_EQ(attribute(h, all[2], CKA_LABEL), p11test::bytes("VORN"));
    EXPECT_EQ(attribute(h, all[0], CKA_LABEL), p11test::bytes("Signing key"));
}

// Adds a key pair in an SM2 container next to the two RSA pairs, with the library finalized so the
// token can be written directly.
TEST_F(P11ObjectsTest, Sm2KeyPairsGiveNoObjects)
{
    ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    {
        DeviceDescription d;
        d._path = ByteArray("/dev/sg0");
        d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
        Handle dev, key;
        ASSERT_EQ(T_OpenDevice(d, dev).code(), 0);
        UKeyPin pin;
        pin = ByteArray(p11test::kPin);
        ContainerInfo container;
        ASSERT_EQ(T_VerifyPin(dev, pin).code(), 0);
        ASSERT_EQ(T_CreateContainer(dev, ByteArray("sm2"), container).code(), 0);
        ASSERT_EQ(T_GetIdleObject(dev, 3, key, pin).code(), 0);
        ASSERT_EQ(T_GenKeyPair(dev, key, 18, pin).code(), 0);
        container._hSignObj = key;
        container._soType = ContainerInfo::SO_TYPE_SM2;
        ASSERT_EQ(T_UpdateContainerInfo(dev, container).code(), 0);
        (void)T_RealCloseDevice(dev);
    }
    const CK_SESSION_HANDLE h = open(firstSlot());
    ASSERT_EQ(login(h), CKR_OK);
    // After login the count is still 5, so the SM2 pair adds no objects.
    EXPECT_EQ(find(h).size(), 5u);  // the two RSA key pairs' objects only
}

}  // namespace
