// SPDX-License-Identifier: Apache-2.0
// Digests of this library's hash objects, the PKCS#7 padding routines, the
// session cipher across several updates, the PIN cache's encryption, and
// stopping a sibling pop-up program. OpenSSL is the reference.
#include "pkcs11/P11Hash.h"
#include "pkcs11/SessionObject.h"
#include "pkcs11/SiblingPopup.h"
#include "pkcs11/SlotObject.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

ByteArray ba(const std::string& s)
{
    return ByteArray(reinterpret_cast<const unsigned char*>(s.data()),
                     static_cast<unsigned>(s.size()));
}

ByteArray opensslDigest(const char* name, const ByteArray& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.length(), md, &n, EVP_get_digestbyname(name), nullptr), 1);
    return ByteArray(md, n);
}

ByteArray opensslCipher(const EVP_CIPHER* cipher, bool encrypt, const ByteArray& key,
                        const ByteArray& iv, const ByteArray& in, bool pad)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char out[256];
    int n1 = 0, n2 = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.isEmpty() ? nullptr : iv.data(),
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EVP_CipherUpdate(ctx, out, &n1, in.data(), static_cast<int>(in.length()));
    EVP_CipherFinal_ex(ctx, out + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    return ByteArray(out, static_cast<unsigned>(n1 + n2));
}

TEST(P11Hash, EveryCodeMatchesOpenSSLIncludingTheEmptyMessage)
{
    struct Case {
        int code;
        const char* reference;
    } cases[] = {{48, "MD5"}, {49, "SHA1"}, {50, "SHA256"}, {51, "SHA384"}, {52, "SHA512"}};
    for (const ByteArray& msg : {ByteArray(), ba("abc"), ByteArray(static_cast<unsigned char>(0x5A), 1000)}) {
        for (const Case& c : cases) {
            auto h = tok::p11::makeHash(c.code);
            ASSERT_TRUE(h);
            ASSERT_EQ(h->init(), 0);
            ByteArrayBuffer out(64);
            ASSERT_EQ(h->hash(msg, out), 0);
            EXPECT_EQ(out.toByteArray(), opensslDigest(c.reference, msg)) << c.reference;
            EXPECT_EQ(h->getDigestLen(), out.length());
        }
        // MD5 and SHA-1 together: MD5 first.
        auto both = tok::p11::makeHash(55);
        ASSERT_EQ(both->init(), 0);
        ByteArrayBuffer out(64);
        ASSERT_EQ(both->hash(msg, out), 0);
        EXPECT_EQ(out.toByteArray(), opensslDigest("MD5", msg) + opensslDigest("SHA1", msg));
    }
    EXPECT_FALSE(tok::p11::makeHash(54));  // SM3 is not this library's
}

TEST(P11Padding, PadsAndChecksEveryPaddingByte)
{
    EXPECT_EQ(p11::padding(ba("12345"), 8), ba("12345") + ByteArray(3, 3));
    EXPECT_EQ(p11::padding(ba("12345678"), 8), ba("12345678") + ByteArray(8, 8));
    struct Case {
        ByteArray in;
        bool ok;
        ByteArray out;
    } cases[] = {
        {ba("12345") + ByteArray(3, 3), true, ba("12345")},
        {ByteArray(8, 8), true, ByteArray()},
        {ba("1234567") + ByteArray(1, 1), true, ba("1234567")},
        {ba("12345") + ByteArray(9, 2) + ByteArray(3, 1), false, {}},  // a wrong byte inside
        {ba("1234") + ByteArray(7, 1) + ByteArray(8, 3), false, {}},   // p = block, bytes differ
        {ba("1234567") + ByteArray(static_cast<unsigned char>(0), 1), false, {}},                  // p = 0
        {ba("1234567") + ByteArray(9, 1), false, {}},                  // p above the block
        {ba("123456789"), false, {}},                                  // not whole blocks
        {ByteArray(), false, {}},
    };
    for (const Case& c : cases) {
        ByteArray out;
        EXPECT_EQ(p11::unPadding(c.in, 8, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(P11SessionCipher, UpdatesKeepTheMessageOrderAndPaddingEndsIt)
{
    const ByteArray key = ba("0123456789abcdef"), iv = ba("fedcba9876543210");
    const ByteArray plain = ba("The quick brown fox jumps over the lazy dog, twice over.");
    const ByteArray expected = opensslCipher(EVP_aes_128_cbc(), true, key, iv, plain, true);

    p11::SessionObject s;
    ASSERT_EQ(s.cryptInit(4, p11::DIR_ENCRYPT, p11::MODE_CBC_PAD, key, iv), CKR_OK);
    ByteArray cipher, part;
    for (unsigned pos = 0; pos < plain.length(); pos += 7) {  // pieces across block edges
        const ByteArray piece = plain.sub(pos, 7);
        EXPECT_EQ(s.cryptUpdateLength(piece.length()) % 16, 0u);
        ASSERT_EQ(s.cryptUpdate(piece, part), CKR_OK);
        cipher.append(part);
    }
    ASSERT_EQ(s.cryptFinal(part), CKR_OK);
    cipher.append(part);
    EXPECT_EQ(cipher, expected);

    // Decryption holds the last block back for the padding check.
    ASSERT_EQ(s.cryptInit(4, p11::DIR_DECRYPT, p11::MODE_CBC_PAD, key, iv), CKR_OK);
    ByteArray back;
    ASSERT_EQ(s.cryptUpdate(cipher, part), CKR_OK);
    EXPECT_EQ(part.length(), cipher.length() - 16);
    back.append(part);
    ASSERT_EQ(s.cryptFinal(part), CKR_OK);
    back.append(part);
    EXPECT_EQ(back, plain);

    // Single part triple DES in ECB; a partial block at the end is refused.
    const ByteArray key3 = ba("0123456789abcdefFEDCBA98");
    ASSERT_EQ(s.cryptInit(3, p11::DIR_ENCRYPT, p11::MODE_ECB, key3, ByteArray()), CKR_OK);
    ASSERT_EQ(s.crypt(plain.left(48), part), CKR_OK);
    EXPECT_EQ(part, opensslCipher(EVP_des_ede3_ecb(), true, key3, {}, plain.left(48), false));
    ASSERT_EQ(s.cryptInit(3, p11::DIR_ENCRYPT, p11::MODE_ECB, key3, ByteArray()), CKR_OK);
    EXPECT_EQ(s.crypt(plain.left(47), part), CKR_DATA_LEN_RANGE);
    EXPECT_EQ(s.getBlockLen(), 0u);  // the cipher is gone after the final step
    EXPECT_EQ(s.cryptInit(7, p11::DIR_ENCRYPT, p11::MODE_ECB, key3, ByteArray()), CKR_GENERAL_ERROR);
}

TEST(P11PinCache, PinIsKeptUnderTheDerivedKeyAndComesBack)
{
    const ByteArray random = ba("0123456789ABCDEF");
    for (int split : {0, 5, 14}) {
        p11::SlotObject slot;
        slot.setSm4Key(random);
        slot.setOffset(split);
        UKeyPin pin;
        pin = ba("12345678");
        ASSERT_EQ(slot.cacheUserPin(pin), 0);
        EXPECT_EQ(slot.m_pinCached, 1);
        EXPECT_EQ(slot.m_cachedPin._encrypted, 1);

        // Reference: K = SHA-1(R[0..n)) XOR SM3(R[n..16)), SM4-ECB of the
        // PIN followed by 24 bytes of 24.
        const ByteArray d1 = opensslDigest("SHA1", random.left(split));
        const ByteArray d2 = opensslDigest("SM3", random.sub(split, ByteArray::npos));
        ByteArray key(static_cast<unsigned char>(0), 16);
        for (unsigned i = 0; i < 16; ++i) key.setAt(i, d1[i] ^ d2[i]);
        const ByteArray block = ba("12345678") + ByteArray(24, 24);
        EXPECT_EQ(slot.m_cachedPin._pin.toByteArray(),
                  opensslCipher(EVP_sm4_ecb(), true, key, {}, block, false));

        UKeyPin back;
        ASSERT_EQ(slot.getUserPin(back), 0);
        EXPECT_EQ(back._pin.toByteArray(), ba("12345678"));
        slot.clearPinCache();
        EXPECT_EQ(slot.m_pinCached, 0);
        EXPECT_TRUE(slot.m_cachedPin.isEmpty());
        EXPECT_TRUE(slot.m_pinRandom.isEmpty());
    }
    p11::SlotObject slot;
    slot.setSm4Key(random);
    UKeyPin tooLong;
    tooLong = ByteArray(static_cast<unsigned char>('1'), 33);
    EXPECT_EQ(slot.cacheUserPin(tooLong), -1);
    EXPECT_EQ(slot.m_pinCached, 0);
}

TEST(P11SiblingPopup, OnlyProcessesOfTheNameAreStopped)
{
    // A name of the test's own, longer than the 15 characters the kernel
    // keeps: a process that unloads the library meanwhile (another test, a
    // browser) stops the deliverable's sibling name, never this stand-in.
    const std::string name = "p11sib" + std::to_string(getpid()) + "_stand_in";
    const std::string kept = name.substr(0, 15);
    std::string twin = name;
    twin.back() = 'x';  // the same first 15 characters
    char tmpl[] = "/tmp/p11_sibling_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string program = std::string(tmpl) + "/" + name;
    std::filesystem::copy_file("/bin/sleep", program);
    EXPECT_EQ(p11::stopSiblingPopup(name.c_str()), 0);  // none running
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(program.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The child is ours from fork on; wait until it carries the name and
    // its argument list (the kernel sets the name first during exec).
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto firstLine = [](const std::string& path) {
        FILE* f = fopen(path.c_str(), "r");
        char line[64] = {};
        if (f && !fgets(line, sizeof line, f)) line[0] = 0;
        if (f) fclose(f);
        return std::string(line);
    };
    for (int i = 0; i < 500; ++i) {
        if (firstLine(proc + "/comm") == kept + "\n" && firstLine(proc + "/cmdline") == name) break;
        usleep(10000);
    }
    EXPECT_EQ(p11::stopSiblingPopup("some_other_program"), 0);
    EXPECT_EQ(p11::stopSiblingPopup(twin.c_str()), 0);
    EXPECT_EQ(p11::stopSiblingPopup(name.c_str()), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    std::filesystem::remove_all(tmpl);
}

}  // namespace
