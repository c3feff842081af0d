// SPDX-License-Identifier: Apache-2.0
// Demo: a whole token session through the T_* interface, as a front end
// runs it: list the tokens, open the first, read its information, verify
// the user PIN (asked through the pop-up program unless --pin gives it),
// then for RSA-2048 and SM2 make a container, generate a key pair, sign
// a message and check the signature on the token; close. For each key it
// writes KEY.pub.der (SubjectPublicKeyInfo), KEY.msg, KEY.digest (RSA) and
// KEY.sig (RSA: PKCS#1 v1.5 over the SHA-256 digest; SM2: DER, user ID
// 1234567812345678) into --out DIR, so that OpenSSL can check them.
//
//   tsession [--pin PIN] [--out DIR]
#include "token/api/T_interface.h"
#include "token/objects/algorithms.h"
#include "token/types/TokenResult.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kAttrPublicKey = 0x120;  // the public key as the card gives it
constexpr char kSm2UserId[] = "1234567812345678";
constexpr char kMessage[] = "Pay 100.00 to account 6222 0000 1234 5678";

struct KeyPlan {
    const char* name;     // file and container name
    const char* label;
    int algType;
    int soType;           // container type
    int hashType;         // digest the token signs
};

const KeyPlan kPlans[] = {
    {"rsa2048", "RSA-2048", tok::ALGOTYPE_RSA2048, ContainerInfo::SO_TYPE_RSA,
     tok::ALGOTYPE_SHA256},
    {"sm2", "SM2", tok::ALGOTYPE_SM2, ContainerInfo::SO_TYPE_SM2, tok::ALGOTYPE_SM3},
};

int g_step = 0;

bool report(const char* what, const UKeyError& rc)
{
    if (rc == 0) {
        std::printf("[%2d] %-34s ok\n", ++g_step, what);
        return true;
    }
    if (rc == tok::E_T_NOT_SUPPORT) {
        std::printf("[%2d] %-34s not offered by this build (0x%x)\n", ++g_step, what, rc.code());
    } else {
        std::printf("[%2d] %-34s FAILED: 0x%x (card status %04x)\n", ++g_step, what,
                    static_cast<unsigned>(rc.code()), static_cast<unsigned>(rc.sw()));
    }
    return false;
}

std::string text(const ByteArray& a)
{
    return std::string(reinterpret_cast<const char*>(a.data()), a.length());
}
std::string text(const ByteArrayBuffer& b) { return text(b.toByteArray()); }
Bytes bytes(const ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }
Bytes bytes(const ByteArrayBuffer& b) { return bytes(b.toByteArray()); }

// ---- DER, just enough for a public key and an SM2 signature ----

Bytes tlv(unsigned char tag, const Bytes& content)
{
    Bytes out{tag};
    const std::size_t n = content.size();
    const auto byte = [](std::size_t v) { return static_cast<unsigned char>(v & 0xFF); };
    if (n >= 256) out.insert(out.end(), {0x82, byte(n >> 8), byte(n)});
    else if (n >= 128) out.insert(out.end(), {0x81, byte(n)});
    else out.push_back(byte(n));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// A non-negative INTEGER from big-endian bytes.
Bytes derInteger(Bytes be)
{
    std::size_t zeros = 0;
    while (zeros + 1 < be.size() && be[zeros] == 0) ++zeros;
    be.erase(be.begin(), be.begin() + static_cast<long>(zeros));
    if (be.empty() || be[0] & 0x80) be.insert(be.begin(), 0x00);
    return tlv(0x02, be);
}

Bytes bitString(const Bytes& content) { return tlv(0x03, cat({{0x00}, content})); }

/// SubjectPublicKeyInfo of an RSA modulus (little-endian, as the token gives it).
Bytes rsaSpki(const Bytes& modulusLe)
{
    const Bytes n(modulusLe.rbegin(), modulusLe.rend());
    const Bytes rsaKey = tlv(0x30, cat({derInteger(n), derInteger({0x01, 0x00, 0x01})}));
    const Bytes alg = tlv(0x30, {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01,
                                 0x05, 0x00});
    return tlv(0x30, cat({alg, bitString(rsaKey)}));
}

/// SubjectPublicKeyInfo of an SM2 point X || Y.
Bytes sm2Spki(const Bytes& xy)
{
    const Bytes alg = tlv(0x30, {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                                 0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D});
    return tlv(0x30, cat({alg, bitString(cat({{0x04}, xy}))}));
}

bool writeFile(const std::string& path, const Bytes& content)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    return std::fclose(f) == 0 && ok;
}

// ---- The session ----

struct Session {
    Handle dev;
    UKeyPin pin;
    std::string outDir;
};

UKeyError digest(const Session& s, int algType, const ByteArray& data, ByteArrayBuffer& out)
{
    Handle h;
    UKeyError rc = T_HashInit(s.dev, h, algType);
    if (rc == 0) rc = T_HashUpdate(s.dev, h, data);
    if (rc == 0) rc = T_HashFinal(s.dev, h, out);
    return rc;
}

/// What the token signs: SHA-256 of the message, or for SM2 the SM3 of
/// Z || message with Z computed on the token for the user ID.
bool toBeSigned(const Session& s, const KeyPlan& p, Handle key, ByteArrayBuffer& out)
{
    ByteArray input(kMessage);
    if (p.algType == tok::ALGOTYPE_SM2) {
        ByteArrayBuffer z(32);
        if (!report("SM2 Z value of the user ID", T_ECCGetZ(s.dev, key, ByteArray(kSm2UserId), z)))
            return false;
        input = z.toByteArray() + input;
    }
    const bool sm2 = p.algType == tok::ALGOTYPE_SM2;
    return report(sm2 ? "SM3 digest of Z || message" : "SHA-256 digest of message",
                  digest(s, p.hashType, input, out));
}

bool publicKey(Session& s, const KeyPlan& p, Handle key)
{
    UKeyObjectAttributeContainer attrs(1);
    attrs.getItem(0)->_attrType = kAttrPublicKey;
    if (!report("read the public key", T_ReadObjAttribute(s.dev, key, attrs, s.pin))) return false;
    const Bytes raw = bytes(attrs.getItem(0)->_attrValue);
    const Bytes spki = p.algType == tok::ALGOTYPE_SM2 ? sm2Spki(raw) : rsaSpki(raw);
    return writeFile(s.outDir + "/" + p.name + ".pub.der", spki);
}

bool signAndCheck(Session& s, const KeyPlan& p, Handle key)
{
    ByteArrayBuffer tbs(64), sig(512);
    if (!toBeSigned(s, p, key, tbs)) return false;
    const ByteArray data = tbs.toByteArray();
    if (!report("sign on the token", T_Signature(s.dev, key, p.hashType, s.pin, data, sig)))
        return false;
    bool valid = false;
    if (!report("check the signature on the token",
                T_VerifySignature(s.dev, key, data, p.hashType, sig.toByteArray(), valid)))
        return false;
    std::printf("     the token says the signature is %s\n", valid ? "valid" : "INVALID");
    Bytes out = bytes(sig);
    if (p.algType == tok::ALGOTYPE_SM2) {
        if (out.size() != 64) return false;
        out = tlv(0x30, cat({derInteger(Bytes(out.begin(), out.begin() + 32)),
                             derInteger(Bytes(out.begin() + 32, out.end()))}));
    } else {
        out = Bytes(out.rbegin(), out.rend());  // the token answers least significant byte first
    }
    const std::string base = s.outDir + "/" + p.name;
    return valid && writeFile(base + ".sig", out) && writeFile(base + ".digest", bytes(tbs)) &&
           writeFile(base + ".msg", Bytes(kMessage, kMessage + std::strlen(kMessage)));
}

bool keyPair(Session& s, const KeyPlan& p)
{
    std::printf("---- %s key pair\n", p.label);
    ContainerInfo container;
    const ByteArray name((std::string("tsession-") + p.name).c_str());
    if (!report("create a container", T_CreateContainer(s.dev, name, container))) return false;
    Handle key;
    bool ok = report("find an idle key-pair slot", T_GetIdleObject(s.dev, 3, key, s.pin)) &&
              report("generate the key pair", T_GenKeyPair(s.dev, key, p.algType, s.pin));
    if (ok) {
        std::printf("     key pair in slot 0x%02x\n", key.getId());
        container._hSignObj = key;
        container._soType = p.soType;
        ok = report("record it in the container", T_UpdateContainerInfo(s.dev, container)) &&
             publicKey(s, p, key) && signAndCheck(s, p, key);
    }
    // Leave the token as it was found: the container and its key pair go.
    (void)report("delete the container and its key", T_DeleteContainer(s.dev, name, s.pin));
    return ok;
}

bool openAndVerify(Session& s)
{
    const std::vector<DeviceDescription> tokens = Wrap_T_EnumDevice();
    std::printf("[%2d] %-34s %zu token(s)\n", ++g_step, "list the tokens", tokens.size());
    for (const DeviceDescription& d : tokens)
        std::printf("     %s (protocol %u)\n", text(d._path).c_str(), d._protocol);
    if (tokens.empty()) return false;
    if (!report("open the first token", T_OpenDevice(tokens[0], s.dev))) return false;
    DeviceInfo info;
    if (!report("read the device information", T_GetInfo(s.dev, info))) return false;
    std::printf("     serial %s, name \"%s\", default PIN %s, %d tries left\n",
                text(info._serialNumber).c_str(), text(info._tokenName).c_str(),
                info._defaultPinFlag == 1 ? "yes" : "no", T_GetPinRetryTimes(s.dev));
    const bool asked = s.pin.isEmpty();
    if (!report(asked ? "verify the PIN (pop-up program)" : "verify the PIN (caller's PIN)",
                T_VerifyPin(s.dev, s.pin)))
        return false;
    std::printf("     the session keeps the PIN as %s\n",
                s.pin._encrypted ? "the pop-up's encrypted transport block" : "the caller's PIN");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Session s;
    s.outDir = ".";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pin") && i + 1 < argc) s.pin = ByteArray(argv[++i]);
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) s.outDir = argv[++i];
        else {
            std::fprintf(stderr, "usage: tsession [--pin PIN] [--out DIR]\n");
            return 2;
        }
    }
    bool ok = openAndVerify(s);
    for (const KeyPlan& p : kPlans) ok = ok && keyPair(s, p);
    if (s.dev.isValid()) ok = report("close the token", T_CloseDevice(s.dev)) && ok;
    s.pin.clearPin();
    std::printf("session %s\n", ok ? "complete" : "FAILED");
    return ok ? 0 : 1;
}
