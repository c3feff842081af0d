// SPDX-License-Identifier: Apache-2.0
// SKF exports and caller lengths the byte strings below cannot take: each
// export that copies the caller's input refuses such a length with
// SAR_INDATALENERR before it reads a byte (the buffer here is four bytes
// long and ASan watches). 0xFFFFFFFF must never stand for "no data".
#include "tests/skf/api/skf_fixture.h"
#include "utility/bytes/ByteArray.h"

#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using skftest::SkfTest;
using Bytes = std::vector<unsigned char>;

const ULONG kTooLong[] = {0xFFFFFFFFu, ByteArray::MAX_LENGTH + 1};

Bytes sha256(const Bytes& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
    return Bytes(md, md + n);
}

TEST_F(SkfTest, EveryExportRefusesALengthItCannotTakeBeforeReading)
{
    plugToken(0);
    DEVHANDLE dev = connect();
    HAPPLICATION app = openApp(dev);
    HCONTAINER ctn = sm2Container(app, "lengths");
    HANDLE hash = nullptr, key = nullptr;
    ASSERT_EQ(SKF_DigestInit(dev, SGD_SHA256, nullptr, nullptr, 0, &hash), SAR_OK);
    BYTE keyBytes[16] = {1, 2, 3};
    ASSERT_EQ(SKF_SetSymmKey(dev, keyBytes, SGD_SMS4_ECB, &key), SAR_OK);

    BYTE data[4] = {'a', 'b', 'c', 0};
    BYTE out[256];
    ULONG outLen = sizeof out;
    RSAPUBLICKEYBLOB rsaPub{};
    ECCSIGNATUREBLOB eccSig{};
    ECCCIPHERBLOB eccCipher{};
    const struct {
        const char* name;
        std::function<ULONG(ULONG)> call;
    } cases[] = {
        {"Digest", [&](ULONG n) { return SKF_Digest(hash, data, n, out, &outLen); }},
        {"DigestUpdate", [&](ULONG n) { return SKF_DigestUpdate(hash, data, n); }},
        {"Encrypt", [&](ULONG n) { return SKF_Encrypt(key, data, n, out, &outLen); }},
        {"EncryptUpdate", [&](ULONG n) { return SKF_EncryptUpdate(key, data, n, out, &outLen); }},
        {"Decrypt", [&](ULONG n) { return SKF_Decrypt(key, data, n, out, &outLen); }},
        {"DecryptUpdate", [&](ULONG n) { return SKF_DecryptUpdate(key, data, n, out, &outLen); }},
        // A key made by SKF_SetSymmKey starts no MAC; the length comes first.
        {"Mac", [&](ULONG n) { return SKF_Mac(key, data, n, out, &outLen); }},
        {"MacUpdate", [&](ULONG n) { return SKF_MacUpdate(key, data, n); }},
        {"ImportCertificate", [&](ULONG n) { return SKF_ImportCertificate(ctn, 1, data, n); }},
        {"RSASignDataEx",
         [&](ULONG n) { return SKF_RSASignDataEx(ctn, 4, data, n, out, &outLen); }},
        {"RSAVerify", [&](ULONG n) { return SKF_RSAVerify(dev, &rsaPub, data, n, out, 128); }},
        {"ECCSignData", [&](ULONG n) { return SKF_ECCSignData(ctn, data, n, &eccSig); }},
        {"SM2SignDataEx", [&](ULONG n) { return SKF_SM2SignDataEx(ctn, data, n, &eccSig); }},
        {"ECCSignDataEx", [&](ULONG n) { return SKF_ECCSignDataEx(ctn, 1, data, n, &eccSig); }},
        {"ECCPubEncrypt", [&](ULONG n) { return SKF_ECCPubEncrypt(ctn, data, n, &eccCipher); }},
    };
    for (const ULONG n : kTooLong) {
        for (const auto& c : cases) {
            std::memset(out, 0xA5, sizeof out);
            outLen = sizeof out;
            EXPECT_EQ(c.call(n), ULONG(SAR_INDATALENERR)) << c.name << " with " << n;
            EXPECT_EQ(outLen, sizeof out) << c.name;
            EXPECT_EQ(out[0], 0xA5) << c.name;
        }
    }
}

// The reported fault: over 0xFFFFFFFF bytes the digest calls answered
// SAR_OK with the digest of the empty message. Refused, the session keeps
// what it was fed and finishes with the digest of the data actually given.
TEST_F(SkfTest, ADigestNeverTakesTheLongestLengthForNoData)
{
    plugToken(0);
    DEVHANDLE dev = connect();
    BYTE abc[3] = {'a', 'b', 'c'};
    BYTE digest[32];
    ULONG digestLen = sizeof digest;
    HANDLE hash = nullptr;

    ASSERT_EQ(SKF_DigestInit(dev, SGD_SHA256, nullptr, nullptr, 0, &hash), SAR_OK);
    EXPECT_EQ(SKF_Digest(hash, abc, 0xFFFFFFFFu, digest, &digestLen), ULONG(SAR_INDATALENERR));
    ASSERT_EQ(SKF_Digest(hash, abc, sizeof abc, digest, &digestLen), SAR_OK);
    EXPECT_EQ(Bytes(digest, digest + digestLen), sha256(Bytes(abc, abc + 3)));

    ASSERT_EQ(SKF_DigestInit(dev, SGD_SHA256, nullptr, nullptr, 0, &hash), SAR_OK);
    ASSERT_EQ(SKF_DigestUpdate(hash, abc, 2), SAR_OK);
    EXPECT_EQ(SKF_DigestUpdate(hash, abc + 2, 0xFFFFFFFFu), ULONG(SAR_INDATALENERR));
    ASSERT_EQ(SKF_DigestUpdate(hash, abc + 2, 1), SAR_OK);
    digestLen = sizeof digest;
    ASSERT_EQ(SKF_DigestFinal(hash, digest, &digestLen), SAR_OK);
    EXPECT_EQ(Bytes(digest, digest + digestLen), sha256(Bytes(abc, abc + 3)));
}

}  // namespace
