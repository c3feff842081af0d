// SPDX-License-Identifier: Apache-2.0
// APDU builders: arguments -> exact bytes, and the arguments they refuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "token/apdu/cmd_builders.h"

namespace {

// ByteArray(b, n) is used as n copies of b, matching the hexFill strings in the expected output.
ByteArray fill(unsigned char b, unsigned int n) { return ByteArray(b, n); }

std::string hex(const ByteArray& a)
{
    // byteToString yields two hex characters per byte, hence length() * 2.
    return std::string(reinterpret_cast<const char*>(a.byteToString().data()), a.length() * 2);
}

// Hex of n copies of a byte, for long data fields.
std::string hexFill(const char* pair, unsigned int n)
{
    std::string s;
    for (unsigned int i = 0; i < n; ++i) s += pair;
    return s;
}

struct Vector {
    const char* name;
    std::function<ByteArray()> build;
    // An empty expected string marks a builder that must refuse its arguments.
    std::string expected;  // lower-case hex; empty: refused
};

ByteArray run(const std::function<void(ByteArray&)>& f)
{
    // The array starts non-empty. A builder must therefore replace the contents on success and
    // clear them on refusal, not just leave them untouched.
    ByteArray apdu("stale");
    f(apdu);
    return apdu;
}

}  // namespace

TEST(CmdBuilders, GoldenVectors)
{
    const ByteArray iv = fill(0x11, 16);
    const ByteArray pinBlock = fill(0xAA, 128);
    // The layout is CLA INS P1 P2, then Lc and data, or Le. A length over 255 takes the three-byte
    // extended form: 256 becomes 000100 and 950 becomes 0003b6. The import takes blob2 first, with
    // Lc 000094 for 16+132 bytes. The SM2 key-pair count of 7 and the verify key 0x83 do not
    // appear in the bytes. Empty data gives Lc 00. An unknown SE pair gives only the four header
    // bytes.
    const Vector vectors[] = {
        {"select P2", [] { return run([](ByteArray& a) { cmdFileSelect(a, 0x5032); }); },
         "00a40000025032"},
        {"read 196 at 0x100", [] { return run([](ByteArray& a) { cmdReadBinary(a, 0x0100, 196); }); },
         "00b00100c4"},
        {"read 256: three-byte Le", [] { return run([](ByteArray& a) { cmdReadBinary(a, 0, 256); }); },
         "00b00000000100"},
        {"write 256: three-byte Lc",
         [] { return run([](ByteArray& a) { cmdWriteBinary(a, 0, 256, fill(0x5A, 256)); }); },
         "00d60000000100" + hexFill("5a", 256)},
        {"write 2 at 0x7fff",
         [] { return run([](ByteArray& a) { cmdWriteBinary(a, 0x7FFF, 2, ByteArray("ab")); }); },
         "00d67fff026162"},
        {"get challenge 16", [] { return run([](ByteArray& a) { cmdGetRandom(a, 16); }); }, "0084000010"},
        {"verify user PIN", [&] { return run([&](ByteArray& a) { cmdVerifyPwd(a, 1, pinBlock); }); },
         "8020000180" + hexFill("aa", 128)},
        {"change admin PIN", [&] { return run([&](ByteArray& a) { cmdModifyPwd(a, 2, pinBlock); }); },
         "8024000280" + hexFill("aa", 128)},
        {"retry counter", [] { return run([](ByteArray& a) { cmdRetryPwd(a, 1); }); }, "8020000100"},
        {"reload", [&] { return run([&](ByteArray& a) { cmdReloadSecretyObj(a, 0xA1, pinBlock); }); },
         "802401a180" + hexFill("aa", 128)},
        {"gen key pair", [] { return run([](ByteArray& a) { cmdGetKeyPair(a, 0x81, 0xD1); }); },
         "00460081" "01d1"},
        {"gen SM2 key pair", [] { return run([](ByteArray& a) { cmdGetSm2KeyPair(a, 0x82, 0xD3, 7); }); },
         "00460082" "01d3"},
        {"sym enc SE", [] { return run([](ByteArray& a) { cmdSymEncSetSO(a, 0xA1); }); }, "802281b801a1"},
        {"sym enc", [] { return run([](ByteArray& a) { cmdSymEnc(a, 3, ByteArray("xyz")); }); },
         "802a86800378797a"},
        {"sym dec SE", [] { return run([](ByteArray& a) { cmdSymDecSetSO(a, 0xA2); }); }, "802241b801a2"},
        {"sym dec", [] { return run([](ByteArray& a) { cmdSymDec(a, 1, ByteArray("q")); }); }, "802a80860171"},
        {"asym enc SE", [] { return run([](ByteArray& a) { cmdAsymEncSetSO(a, 0x81); }); }, "802281b80181"},
        {"asym enc, empty data", [] { return run([](ByteArray& a) { cmdAsymEnc(a, ByteArray()); }); },
         "802a868000"},
        {"asym dec SE", [] { return run([](ByteArray& a) { cmdAsymDecSetSO(a, 0x81); }); }, "802241b80181"},
        {"asym dec 256",
         [] { return run([](ByteArray& a) { cmdAsymDec(a, fill(0x01, 256)); }); },
         "802a8086000100" + hexFill("01", 256)},
        {"sign SE", [] { return run([](ByteArray& a) { cmdVerifySignSetSOAndHashAlgID(a, 0x81, 0x02); }); },
         "802241b6028102"},
        {"sign", [] { return run([](ByteArray& a) { cmdSign(a, ByteArray("hi")); }); }, "802a9e9a026869"},
        {"verify SE", [] { return run([](ByteArray& a) { cmdVerifySignSetSO(a, 0x83); }); }, "802281b60183"},
        {"verify: key not sent", [] { return run([](ByteArray& a) { cmdVerifySign(a, 0x83, ByteArray("s")); }); },
         "802a00a80173"},
        {"trade SE", [] { return run([](ByteArray& a) { cmdTradeSignSetSO(a, 0x81, 0x04); }); },
         "802241aa028104"},
        {"trade piece of 950",
         [] { return run([](ByteArray& a) { cmdTradeSign(a, 0x9B, fill(0x20, 950)); }); },
         "802aff9b0003b6" + hexFill("20", 950)},
        {"key result", [] { return run([](ByteArray& a) { cmdGetKeyResult(a); }); }, "8032000000"},
        {"character set", [] { return run([](ByteArray& a) { cmdSetCharacter(a, 0x03); }); }, "802a0010020103"},
        {"language", [] { return run([](ByteArray& a) { cmdSetLanguage(a, 0x01); }); }, "802a0010020001"},
        {"device info", [] { return run([](ByteArray& a) { cmdGetDevInfo(a); }); }, "8030000000"},
        {"SO info", [] { return run([](ByteArray& a) { cmdGetSOInfo(a, 0x81); }); }, "80b1018100"},
        {"token PIN key", [] { return run([](ByteArray& a) { cmdReadPlainKey(a, 0x62); }); }, "80b1026200"},
        {"SM2 verify SE",
         [] { return run([](ByteArray& a) { cmdECCVerifySignSetSO(a, 0x82, fill(0x33, 32)); }); },
         "802281b62182" + hexFill("33", 32)},
        {"SM2 verify", [] { return run([](ByteArray& a) { cmdECCVerifySign(a, fill(0x44, 64)); }); },
         "802a00a840" + hexFill("44", 64)},
        {"Z SE", [] { return cmdECCGetZSetSO(0x82); }, "802281bb0182"},
        {"Z", [] { return cmdECCGetZ(ByteArray("1234567812345678")); },
         "802a9e8a10" "31323334353637383132333435363738"},
        {"init", [] { return run([](ByteArray& a) { cmdInit(a, fill(0x07, 2)); }); }, "80f40000020707"},
        {"PKCS#10", [] { return run([](ByteArray& a) { cmdGenPkcs10(a); }); }, "802a9ee800"},
        {"import: blob2 first, extended length",
         [] { return run([](ByteArray& a) { cmdImportKeyPair(a, 0x81, 0xA1, fill(0xB1, 132), fill(0xB2, 16)); }); },
         "00d2a181000094" + hexFill("b2", 16) + hexFill("b1", 132)},
        {"clear content", [] { return run([](ByteArray& a) { cmdClearContent(a, 0x81); }); }, "80e4000001" "81"},
        {"SE 41 B8 with IV",
         [&] { return run([&](ByteArray& a) { cmdSetSE(a, 0x41, 0xB8, 0xA3, 0, true, iv, 0); }); },
         "802241b811a3" + hexFill("11", 16)},
        {"SE 81 B8 without data",
         [] { return run([](ByteArray& a) { cmdSetSE(a, 0x81, 0xB8, 0xA3, 0, false, ByteArray(), 0); }); },
         "802281b801a3"},
        {"SE 41 E8", [] { return run([](ByteArray& a) { cmdSetSE(a, 0x41, 0xE8, 0x81, 0x05, false, ByteArray(), 0); }); },
         "802241e8028105"},
        {"SE 01 AA", [] { return run([](ByteArray& a) { cmdSetSE(a, 0x01, 0xAA, 0, 0, false, ByteArray(), 0x09); }); },
         "802201aa0109"},
        {"SE other pair", [] { return run([](ByteArray& a) { cmdSetSE(a, 0x12, 0x34, 1, 2, true, ByteArray("x"), 3); }); },
         "80221234"},
    };
    // Each builder's bytes are compared as lower-case hex, and the vector's name identifies any
    // mismatch.
    for (const auto& v : vectors) EXPECT_EQ(hex(v.build()), v.expected) << v.name;
}

TEST(CmdBuilders, RefusedArgumentsGiveAnEmptyCommand)
{
    // The limits shown: a PIN block must be exactly 128 bytes, a digest 32 and a signature 64. A
    // user id may not exceed 16 bytes, and a declared length must match the data. Data, Le or
    // import totals over 65535 cannot be encoded. An IV of 255 plus the key byte needs 256, more
    // than one Lc byte holds.
    const Vector refused[] = {
        {"PIN block of 127 bytes", [] { return run([](ByteArray& a) { cmdVerifyPwd(a, 1, fill(0, 127)); }); }, ""},
        {"PIN block of 129 bytes", [] { return run([](ByteArray& a) { cmdModifyPwd(a, 1, fill(0, 129)); }); }, ""},
        {"reload without block", [] { return run([](ByteArray& a) { cmdReloadSecretyObj(a, 1, ByteArray()); }); }, ""},
        {"digest of 20 bytes", [] { return run([](ByteArray& a) { cmdECCVerifySignSetSO(a, 1, fill(0, 20)); }); }, ""},
        {"signature of 63 bytes", [] { return run([](ByteArray& a) { cmdECCVerifySign(a, fill(0, 63)); }); }, ""},
        {"user id of 17 bytes", [] { return cmdECCGetZ(fill(0x31, 17)); }, ""},
        {"write length mismatch", [] { return run([](ByteArray& a) { cmdWriteBinary(a, 0, 3, ByteArray("ab")); }); }, ""},
        {"sym enc length mismatch", [] { return run([](ByteArray& a) { cmdSymEnc(a, 0, ByteArray("ab")); }); }, ""},
        {"data over 65535 bytes", [] { return run([](ByteArray& a) { cmdSign(a, fill(0, 0x10000)); }); }, ""},
        {"Le over 65535", [] { return run([](ByteArray& a) { cmdGetRandom(a, 0x10000); }); }, ""},
        {"import over 65535 bytes",
         [] { return run([](ByteArray& a) { cmdImportKeyPair(a, 1, 2, fill(0, 0xFFFF), fill(0, 1)); }); }, ""},
        {"SE IV too long for one Lc byte",
         [] { return run([](ByteArray& a) { cmdSetSE(a, 0x81, 0xB8, 1, 0, true, fill(0, 255), 0); }); }, ""},
    };
    // Every refusal must leave the command empty, even though run starts from a non-empty array.
    for (const auto& v : refused) EXPECT_TRUE(v.build().isEmpty()) << v.name;
}
