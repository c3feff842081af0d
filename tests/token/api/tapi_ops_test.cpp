// SPDX-License-Identifier: Apache-2.0
// Operations forwarded through T_*: key-pair slots and attributes,
// containers, digest sessions, the PIN, and a key pair generated, used for
// signing and checked with OpenSSL. Operations that a build's device does
// not offer yet (E_T_NOT_SUPPORT) skip their test.
#include "tests/token/api/api_fixture.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace {

using tapitest::TApiTest;

// Attribute type under which T_ReadObjAttribute returns an RSA key's modulus.
constexpr int kAttrModulus = 0x120;

TEST_F(TApiTest, ObjectListTooSmallTellsTheCountNeeded)
{
    // Puts RSA-1024 keys in slots 0x81 to 0x83 directly on the card, so enumeration must find them
    // through the state recorded in P2.
    keysBehindTheBack({0x81, 0x82, 0x83});
    const Handle h = open();
    Handle list[3];
    unsigned count = 1;
    // With room for 1 of 3 objects the call fails and writes the needed count, 3, back into count.
    EXPECT_EQ(T_EnumObject(h, 3, list, count).code(), tok::E_T_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    count = 0;
    EXPECT_EQ(T_EnumObject(h, 3, list, count).code(), tok::E_T_INVALID_PARAM);
    // The assignment inside the call sets count to 3 before it is passed. The null list alone is
    // therefore refused, and the next call starts with count 3.
    EXPECT_EQ(T_EnumObject(h, 3, nullptr, count = 3).code(), tok::E_T_INVALID_PARAM);
    ASSERT_EQ(T_EnumObject(h, 3, list, count).code(), 0);
    ASSERT_EQ(count, 3u);
    // Object Handles come back in slot order, with ids 0x81 + i.
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(list[i].getId(), int(0x81 + i));

    // Attributes: the modulus comes from the card, little-endian.
    UKeyObjectAttributeContainer attrs(3);
    attrs.getItem(0)->_attrType = kAttrModulus;
    // An item of type 0 is skipped, so its existing value "keep" must survive the read.
    attrs.getItem(1)->_attrType = 0;  // unused item: left alone
    attrs.getItem(1)->_attrValue.append(ByteArray("keep"));
    attrs.getItem(2)->_attrType = kAttrModulus;
    // An empty PIN is enough to read a public attribute.
    UKeyPin none;
    ASSERT_EQ(T_ReadObjAttribute(h, list[1], attrs, none).code(), 0);
    tokemu::Bytes modulus;
    // Reads the modulus straight from the emulated card. Reversing it must give what the interface
    // returned, so the interface delivers it least significant byte first.
    bus().withCard(0, [&](tokemu::Card& c) { modulus = c.keySlot(0x82)->rsa.modulus(); });
    ByteArray expected = devtest::bytes(modulus);
    expected.reverse();
    EXPECT_EQ(attrs.getItem(0)->_attrValue.toByteArray(), expected);
    // Both items asking for the modulus are filled, not only the first.
    EXPECT_EQ(attrs.getItem(2)->_attrValue.toByteArray(), expected);
    EXPECT_EQ(attrs.getItem(1)->_attrValue.toByteArray(), ByteArray("keep"));
    UKeyObjectAttributeContainer noItems(0);
    // A container with no items is refused.
    EXPECT_EQ(T_ReadObjAttribute(h, list[1], noItems, none).code(), tok::E_T_INVALID_PARAM);
}

TEST_F(TApiTest, ContainersThroughTheInterface)
{
    const Handle h = open();
    ContainerInfo info;
    ASSERT_EQ(T_CreateContainer(h, ByteArray("demo"), info).code(), 0);
    EXPECT_EQ(info._name.toByteArray(), ByteArray("demo"));
    info._soType = ContainerInfo::SO_TYPE_RSA;
    // Stores the changed _soType, which the enumeration and the connect below must report.
    ASSERT_EQ(T_UpdateContainerInfo(h, info).code(), 0);

    std::vector<ContainerInfo> all;
    ASSERT_EQ(T_EnumContainer(h, all).code(), 0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]._name.toByteArray(), ByteArray("demo"));
    EXPECT_EQ(all[0]._soType, ContainerInfo::SO_TYPE_RSA);

    ContainerInfo again;
    ASSERT_EQ(T_ConnectContainer(h, ByteArray("demo"), again).code(), 0);
    EXPECT_EQ(again._soType, ContainerInfo::SO_TYPE_RSA);
    UKeyPin none;  // no key pair in it: no PIN needed
    EXPECT_EQ(T_DeleteContainer(h, ByteArray("demo"), none).code(), 0);
    // A second delete of the same name fails with E_T_GET_CONTAINER_INFO.
    EXPECT_EQ(T_DeleteContainer(h, ByteArray("demo"), none).code(), tok::E_T_GET_CONTAINER_INFO);
    ASSERT_EQ(T_EnumContainer(h, all).code(), 0);
    EXPECT_TRUE(all.empty());
    // None of these container calls opened a pop-up.
    EXPECT_EQ(responder_->requestCount(), 0u);
}

TEST_F(TApiTest, DigestIntoABufferTooSmallLeavesItEmpty)
{
    const Handle h = open();
    Handle session;
    ASSERT_EQ(T_HashInit(h, session, tok::ALGOTYPE_SHA256).code(), 0);
    ASSERT_EQ(T_HashUpdate(h, session, ByteArray("abc")).code(), 0);
    // 31 bytes is one short of a SHA-256 digest.
    ByteArrayBuffer small(31);
    small.append(ByteArray("stale"));
    EXPECT_EQ(T_HashFinal(h, session, small).code(), tok::E_T_BUFFER_TOO_SMALL);
    // On E_T_BUFFER_TOO_SMALL the digest path clears the buffer, stale bytes included. The refused
    // T_GetRandom, by contrast, leaves it untouched.
    EXPECT_TRUE(small.isEmpty());

    // A fresh session is started for the successful run.
    ASSERT_EQ(T_HashInit(h, session, tok::ALGOTYPE_SHA256).code(), 0);
    ASSERT_EQ(T_HashUpdate(h, session, ByteArray("abc")).code(), 0);
    ByteArrayBuffer digest(32);
    ASSERT_EQ(T_HashFinal(h, session, digest).code(), 0);
    unsigned char ref[32];
    unsigned int n = 0;
    // Reference digest from OpenSSL for the same input.
    ASSERT_EQ(EVP_Digest("abc", 3, ref, &n, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(digest.toByteArray(), ByteArray(ref, 32));
    // A default session Handle is refused even when the device Handle is valid.
    EXPECT_EQ(T_HashUpdate(h, Handle(), ByteArray("x")).code(), tok::E_T_INVALID_HANDLE);
}

TEST_F(TApiTest, VerifyPinWithTheCallersPin)
{
    const Handle h = open();
    // 6 tries are reported before and again after the correct PIN.
    EXPECT_EQ(T_GetPinRetryTimes(h), 6);
    UKeyPin wrong = tapitest::plainPin("00000000");
    UKeyError rc = T_VerifyPin(h, wrong);
    if (rc == tok::E_T_NOT_SUPPORT) GTEST_SKIP() << "PIN verification not offered by this build";
    EXPECT_EQ(rc.code(), tok::E_T_PIN_INCORRECT);
    EXPECT_EQ(rc.sw(), 0x63C5);
    // The wrong PIN is cleared from the caller's UKeyPin.
    EXPECT_TRUE(wrong.isEmpty());  // a wrong PIN is not offered again
    UKeyPin right = tapitest::userPin();
    EXPECT_EQ(T_VerifyPin(h, right).code(), 0);
    // A correct PIN supplied by the caller stays in clear.
    EXPECT_EQ(right._pin.toByteArray(), ByteArray(tok::settings::kDefaultUserPin));
    EXPECT_EQ(T_GetPinRetryTimes(h), 6);
    bool isDefault = false;
    EXPECT_EQ(T_IsDefaultPin(h, isDefault).code(), 0);
    EXPECT_TRUE(isDefault);
}

TEST_F(TApiTest, VerifyPinThroughThePopUpProgram)
{
    const Handle h = open();
    // The scripted program first answers with a wrong PIN. setDefaultPin supplies the PIN for any
    // further request.
    responder_->pushPin(popsim::Action::pinReply("00000000"));
    responder_->setDefaultPin(tok::settings::kDefaultUserPin);
    UKeyPin pin;  // empty: the user is asked
    ASSERT_EQ(T_VerifyPin(h, pin).code(), 0);
    // The pop-up path fills pin with an encrypted block and a 16-byte nonce rather than the typed
    // digits.
    EXPECT_EQ(pin._encrypted, 1);  // the transport block, never the PIN in clear
    EXPECT_EQ(pin._nonce.length(), 16u);
    EXPECT_FALSE(pin._pin.toByteArray() == ByteArray(tok::settings::kDefaultUserPin));
    std::size_t pinRequests = 0;
    // Pop-up requests of window type 113 are counted as PIN dialogs.
    for (const auto& q : responder_->requests()) pinRequests += q.wndType == 113 ? 1 : 0;
    EXPECT_EQ(pinRequests, 2u);  // asked again after the wrong PIN

    // The verified PIN is offered again without a dialog.
    const std::size_t before = responder_->requestCount();
    EXPECT_EQ(T_VerifyPin(h, pin).code(), 0);
    // Passing back the filled pin verifies without any new request to the pop-up program.
    EXPECT_EQ(responder_->requestCount(), before);
}

TEST_F(TApiTest, SM2ImportWhosePinDialogIsCancelledAnswersPinIncorrect)
{
    keysBehindTheBack({0x81});
    const Handle h = open();
    // The single scripted reply cancels the dialog.
    responder_->pushPin(popsim::Action::cancel());
    UKeyPin pin;  // empty: the user is asked, and cancels
    const Handle sign = Handle::createHandle(Handle::KIND_OBJECT, 0x81);
    const Handle ex = Handle::createHandle(Handle::KIND_OBJECT, 0x82);
    EXPECT_EQ(T_ImportSM2ExKeyPair(h, sign, ex, ByteArray(static_cast<unsigned char>(1), 300u), pin)
                  .code(),
              tok::E_T_PIN_INCORRECT);
    EXPECT_TRUE(pin.isEmpty());
    // Exactly one request was made, so a cancelled dialog is not asked again.
    EXPECT_EQ(responder_->requestCount(), 1u);  // the dialog was shown, then cancelled
}

/// RSA public key from a little-endian modulus and exponent 65537.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsaPublicKey(const ByteArray& modulusLe)
{
    // OpenSSL's BN_bin2bn reads big-endian, so the token's little-endian modulus is reversed
    // first.
    ByteArray be = modulusLe;
    be.reverse();
    BIGNUM* n = BN_bin2bn(be.data(), static_cast<int>(be.length()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // If init or import fails, key stays null and the returned unique_ptr is empty. Callers check
    // it with ASSERT_TRUE.
    if (EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    // The params hold their own copies of the BIGNUMs, so freeing the params and builder before n
    // and e is fine.
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(e);
    BN_free(n);
    return {key, &EVP_PKEY_free};
}

TEST_F(TApiTest, GeneratedRsaKeySignsWhatOpenSslAccepts)
{
    const Handle h = open();
    UKeyPin pin = tapitest::userPin();
    Handle key;
    // Type 3 asks for a free object slot, which receives the new key.
    ASSERT_EQ(T_GetIdleObject(h, 3, key, pin).code(), 0);
    UKeyError rc = T_GenKeyPair(h, key, tok::ALGOTYPE_RSA2048, pin);
    if (rc == tok::E_T_NOT_SUPPORT) GTEST_SKIP() << "key generation not offered by this build";
    ASSERT_EQ(rc.code(), 0);

    UKeyObjectAttributeContainer attrs(1);
    attrs.getItem(0)->_attrType = kAttrModulus;
    ASSERT_EQ(T_ReadObjAttribute(h, key, attrs, pin).code(), 0);
    // A 2048-bit modulus is 256 bytes.
    ASSERT_EQ(attrs.getItem(0)->_attrValue.length(), 256u);

    unsigned char digest[32];
    unsigned int n = 0;
    ASSERT_EQ(EVP_Digest("message", 7, digest, &n, EVP_sha256(), nullptr), 1);
    // 255 bytes is one short of a 2048-bit signature. The failed call must leave small empty.
    ByteArrayBuffer small(255), sig(256);
    EXPECT_EQ(T_Signature(h, key, tok::ALGOTYPE_SHA256, pin, ByteArray(digest, 32), small).code(),
              tok::E_T_BUFFER_TOO_SMALL);
    EXPECT_TRUE(small.isEmpty());
    ASSERT_EQ(T_Signature(h, key, tok::ALGOTYPE_SHA256, pin, ByteArray(digest, 32), sig).code(), 0);

    ByteArray be = sig.toByteArray();
    // OpenSSL expects the signature big-endian.
    be.reverse();  // the token answers least significant byte first
    auto pub = rsaPublicKey(attrs.getItem(0)->_attrValue.toByteArray());
    ASSERT_TRUE(pub);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub.get(), nullptr);
    ASSERT_EQ(EVP_PKEY_verify_init(ctx), 1);
    // No padding is set, so the RSA context's default padding applies to the check.
    ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()), 1);
    EXPECT_EQ(EVP_PKEY_verify(ctx, be.data(), be.length(), digest, 32), 1);
    EVP_PKEY_CTX_free(ctx);

    bool ok = false;
    // The token's own check takes the signature exactly as it returned it, least significant byte
    // first.
    ASSERT_EQ(T_VerifySignature(h, key, ByteArray(digest, 32), tok::ALGOTYPE_SHA256,
                                sig.toByteArray(), ok).code(), 0);
    EXPECT_TRUE(ok);
}

}  // namespace
