// SPDX-License-Identifier: Apache-2.0
#include "token/apdu/cmd_builders.h"

#include <initializer_list>

namespace {

// Largest length the three-byte extended form (00, high, low) can carry; appendVarLength and
// cmdImportKeyPair refuse anything longer.
constexpr unsigned int kMaxVarLength = 0xFFFF;
// PIN and secret-object commands always announce exactly 128 data bytes; appendFixedData refuses a
// block of any other size.
constexpr unsigned int kPinBlockLength = 0x80;

// Clears apdu before writing CLA INS P1 P2, so every builder starts from an empty output whatever
// the caller passed in, and a later clear on bad input leaves nothing behind.
void header(ByteArray& apdu, unsigned char cla, unsigned char ins, unsigned char p1,
            unsigned char p2)
{
    apdu.clear();
    const unsigned char h[4] = {cla, ins, p1, p2};
    apdu.append(h, 4);
}

// A length field: one byte below 256, otherwise 00, high, low.
bool appendVarLength(ByteArray& apdu, unsigned int n)
{
    // Example: n = 200 gives C8, n = 300 gives 00 01 2C, n = 0 gives a single 00. Above 65535
    // nothing is appended and false tells the caller to clear.
    if (n > kMaxVarLength) return false;
    if (n >= 256) apdu.append(static_cast<unsigned char>(0));
    if (n >= 256) apdu.append(HIBYTE_(n));
    apdu.append(LOBYTE_(n));
    return true;
}

// Lc var followed by the data; an over-long field empties the command.
void appendVarData(ByteArray& apdu, const ByteArray& data)
{
    // The header is already in apdu at this point, so clearing is what turns a refused length into
    // an empty command rather than a bare four-byte header.
    if (!appendVarLength(apdu, data.length())) {
        apdu.clear();
        return;
    }
    apdu.append(data);
}

// A fixed Lc announces an exact data length: anything else is refused.
void appendFixedData(ByteArray& apdu, unsigned int lc, std::initializer_list<unsigned char> lead,
                     const ByteArray& data)
{
    // Lead bytes count toward Lc. Example: cmdECCVerifySignSetSO uses Lc 0x21 = 33, one key id
    // byte plus a 32-byte digest; a 31-byte digest gives 32 and clears the command.
    if (lead.size() + data.length() != lc) {
        apdu.clear();
        return;
    }
    // Every caller passes an lc below 256 (0x80, 0x40, 0x21, 0x10), so the single-byte cast keeps
    // its value.
    apdu.append(static_cast<unsigned char>(lc));
    apdu.append(ByteArray(lead.begin(), static_cast<unsigned int>(lead.size())));
    apdu.append(data);
}

void appendBytes(ByteArray& apdu, std::initializer_list<unsigned char> bytes)
{
    apdu.append(ByteArray(bytes.begin(), static_cast<unsigned int>(bytes.size())));
}

// Le 0 becomes one 00 byte; the callers that pass 0 rely on this to ask the card for whatever it
// has.
void appendLe(ByteArray& apdu, unsigned int n)
{
    if (!appendVarLength(apdu, n)) apdu.clear();
}

}  // namespace

void cmdFileSelect(ByteArray& apdu, unsigned short fid)
{
    header(apdu, 0x00, 0xA4, 0x00, 0x00);
    appendBytes(apdu, {0x02, HIBYTE_(fid), LOBYTE_(fid)});
}

void cmdReadBinary(ByteArray& apdu, unsigned short offset, unsigned int n)
{
    header(apdu, 0x00, 0xB0, HIBYTE_(offset), LOBYTE_(offset));
    appendLe(apdu, n);
}

void cmdWriteBinary(ByteArray& apdu, unsigned short offset, unsigned int n, const ByteArray& data)
{
    header(apdu, 0x00, 0xD6, HIBYTE_(offset), LOBYTE_(offset));
    // n must match the data length; a mismatch leaves apdu empty through the void-returning clear.
    if (n != data.length()) return apdu.clear();
    appendVarData(apdu, data);
}

void cmdGetRandom(ByteArray& apdu, unsigned int n)
{
    header(apdu, 0x00, 0x84, 0x00, 0x00);
    // n goes through the same length encoding, so a request above 65535 leaves the command empty.
    appendLe(apdu, n);
}

void cmdVerifyPwd(ByteArray& apdu, unsigned char pinType, const ByteArray& block)
{
    header(apdu, 0x80, 0x20, 0x00, pinType);
    appendFixedData(apdu, kPinBlockLength, {}, block);
}

void cmdModifyPwd(ByteArray& apdu, unsigned char pinType, const ByteArray& block)
{
    header(apdu, 0x80, 0x24, 0x00, pinType);
    appendFixedData(apdu, kPinBlockLength, {}, block);
}

void cmdRetryPwd(ByteArray& apdu, unsigned char pinType)
{
    header(apdu, 0x80, 0x20, 0x00, pinType);
    // Same INS and P2 as cmdVerifyPwd but no data, only Le 00: the card answers with a status word
    // instead of checking a PIN.
    appendLe(apdu, 0);
}

void cmdReloadSecretyObj(ByteArray& apdu, unsigned char id, const ByteArray& block)
{
    header(apdu, 0x80, 0x24, 0x01, id);
    appendFixedData(apdu, kPinBlockLength, {}, block);
}

void cmdGetKeyPair(ByteArray& apdu, unsigned char keyId, unsigned char alg)
{
    header(apdu, 0x00, 0x46, 0x00, keyId);
    appendBytes(apdu, {0x01, alg});
}

void cmdGetSm2KeyPair(ByteArray& apdu, unsigned char keyId, unsigned char alg, int /*flag*/)
{
    // The flag is dropped, so both builders produce identical bytes for the same keyId and alg.
    cmdGetKeyPair(apdu, keyId, alg);
}

void cmdSymEncSetSO(ByteArray& apdu, unsigned char keyId)
{
    header(apdu, 0x80, 0x22, 0x81, 0xB8);
    appendBytes(apdu, {0x01, keyId});
}

void cmdSymEnc(ByteArray& apdu, unsigned int n, const ByteArray& data)
{
    header(apdu, 0x80, 0x2A, 0x86, 0x80);
    // Unlike cmdAsymEnc, the caller's n is checked against the data before anything is appended.
    if (n != data.length()) return apdu.clear();
    appendVarData(apdu, data);
}

void cmdSymDecSetSO(ByteArray& apdu, unsigned char keyId)
{
    header(apdu, 0x80, 0x22, 0x41, 0xB8);
    appendBytes(apdu, {0x01, keyId});
}

void cmdSymDec(ByteArray& apdu, unsigned int n, const ByteArray& data)
{
    header(apdu, 0x80, 0x2A, 0x80, 0x86);
    if (n != data.length()) return apdu.clear();
    appendVarData(apdu, data);
}

// The asymmetric set-SO builders reuse the symmetric ones, so changing cmdSymEncSetSO or
// cmdSymDecSetSO changes both.
void cmdAsymEncSetSO(ByteArray& apdu, unsigned char keyId) { cmdSymEncSetSO(apdu, keyId); }

void cmdAsymEnc(ByteArray& apdu, const ByteArray& data)
{
    header(apdu, 0x80, 0x2A, 0x86, 0x80);
    appendVarData(apdu, data);
}

void cmdAsymDecSetSO(ByteArray& apdu, unsigned char keyId) { cmdSymDecSetSO(apdu, keyId); }

void cmdAsymDec(ByteArray& apdu, const ByteArray& data)
{
    header(apdu, 0x80, 0x2A, 0x80, 0x86);
    appendVarData(apdu, data);
}

void cmdVerifySignSetSOAndHashAlgID(ByteArray& apdu, unsigned char keyId, unsigned char hashAlg)
{
    header(apdu, 0x80, 0x22, 0x41, 0xB6);
    appendBytes(apdu, {0x02, keyId, hashAlg});
}

void cmdSign(ByteArray& apdu, const ByteArray& data)
{
    header(apdu, 0x80, 0x2A, 0x9E, 0x9A);
    appendVarData(apdu, data);
}

void cmdVerifySignSetSO(ByteArray& apdu, unsigned char keyId)
{
    header(apdu, 0x80, 0x22, 0x81, 0xB6);
    appendBytes(apdu, {0x01, keyId});
}

void cmdVerifySign(ByteArray& apdu, unsigned char /*keyId*/, const ByteArray& signature)
{
    header(apdu, 0x80, 0x2A, 0x00, 0xA8);
    appendVarData(apdu, signature);
}

void cmdTradeSignSetSO(ByteArray& apdu, unsigned char keyId, unsigned char hashAlg)
{
    header(apdu, 0x80, 0x22, 0x41, 0xAA);
    appendBytes(apdu, {0x02, keyId, hashAlg});
}

void cmdTradeSign(ByteArray& apdu, unsigned char p2, const ByteArray& piece)
{
    // P1 0xFF marks a screen-confirmation piece; P2 is passed through unchanged from the caller.
    header(apdu, 0x80, 0x2A, 0xFF, p2);
    appendVarData(apdu, piece);
}

void cmdGetKeyResult(ByteArray& apdu)
{
    header(apdu, 0x80, 0x32, 0x00, 0x00);
    appendLe(apdu, 0);
}

void cmdSetCharacter(ByteArray& apdu, unsigned char characterSet)
{
    header(apdu, 0x80, 0x2A, 0x00, 0x10);
    appendBytes(apdu, {0x02, 0x01, characterSet});
}

void cmdSetLanguage(ByteArray& apdu, unsigned char language)
{
    header(apdu, 0x80, 0x2A, 0x00, 0x10);
    appendBytes(apdu, {0x02, 0x00, language});
}

void cmdGetDevInfo(ByteArray& apdu)
{
    header(apdu, 0x80, 0x30, 0x00, 0x00);
    appendLe(apdu, 0);
}

void cmdGetSOInfo(ByteArray& apdu, unsigned char id)
{
    header(apdu, 0x80, 0xB1, 0x01, id);
    appendLe(apdu, 0);
}

void cmdReadPlainKey(ByteArray& apdu, unsigned char id)
{
    header(apdu, 0x80, 0xB1, 0x02, id);
    appendLe(apdu, 0);
}

void cmdECCVerifySignSetSO(ByteArray& apdu, unsigned char keyId, const ByteArray& digest)
{
    header(apdu, 0x80, 0x22, 0x81, 0xB6);
    // Lc 0x21: the key id followed by the digest must total 33 bytes.
    appendFixedData(apdu, 0x21, {keyId}, digest);
}

void cmdECCVerifySign(ByteArray& apdu, const ByteArray& signature)
{
    header(apdu, 0x80, 0x2A, 0x00, 0xA8);
    // r and s together must be exactly 64 bytes, or the command is left empty.
    appendFixedData(apdu, 0x40, {}, signature);
}

ByteArray cmdECCGetZSetSO(unsigned char keyId)
{
    ByteArray apdu;
    header(apdu, 0x80, 0x22, 0x81, 0xBB);
    appendBytes(apdu, {0x01, keyId});
    return apdu;
}

ByteArray cmdECCGetZ(const ByteArray& userId)
{
    ByteArray apdu;
    header(apdu, 0x80, 0x2A, 0x9E, 0x8A);
    // The user id must be exactly 16 bytes; any other size returns an empty command.
    appendFixedData(apdu, 0x10, {}, userId);
    return apdu;
}

void cmdInit(ByteArray& apdu, const ByteArray& block)
{
    header(apdu, 0x80, 0xF4, 0x00, 0x00);
    appendVarData(apdu, block);
}

void cmdGenPkcs10(ByteArray& apdu)
{
    header(apdu, 0x80, 0x2A, 0x9E, 0xE8);
    appendLe(apdu, 0);
}

void cmdImportKeyPair(ByteArray& apdu, unsigned char p2, unsigned char p1, const ByteArray& blob1,
                      const ByteArray& blob2)
{
    header(apdu, 0x00, 0xD2, p1, p2);
    // Both blobs count toward one length; above 65535 the header is cleared and nothing else is
    // added.
    const unsigned int total = blob1.length() + blob2.length();
    if (total > kMaxVarLength) return apdu.clear();
    // Always the extended form, even for short blobs.
    appendBytes(apdu, {0x00, HIBYTE_(total), LOBYTE_(total)});
    apdu.append(blob2);
    apdu.append(blob1);
}

void cmdClearContent(ByteArray& apdu, unsigned char id)
{
    header(apdu, 0x80, 0xE4, 0x00, 0x00);
    appendBytes(apdu, {0x01, id});
}

void cmdSetSE(ByteArray& apdu, unsigned char p1, unsigned char p2, unsigned char keyId,
              unsigned char alg, bool withData, const ByteArray& data, unsigned char extra)
{
    header(apdu, 0x80, 0x22, p1, p2);
    // Joins P1 and P2 into one key for the switch: p1 0x81, p2 0xB8 gives 0x81B8.
    const unsigned int pair = (unsigned(p1) << 8) | p2;
    switch (pair) {
    case 0x01AA:
        appendBytes(apdu, {0x01, extra});
        break;
    case 0x41B6:
    case 0x81B6:
    case 0x41E8:
        appendBytes(apdu, {0x02, keyId, alg});
        break;
    case 0x41B8:
    case 0x81B8:
        // With data, Lc counts the key id plus the data and must fit one byte, so data may be at
        // most 254 bytes; 16 bytes of data give Lc 0x11.
        if (!withData) {
            appendBytes(apdu, {0x01, keyId});
        } else if (data.length() + 1 > 0xFF) {
            apdu.clear();
        } else {
            appendBytes(apdu, {static_cast<unsigned char>(data.length() + 1), keyId});
            apdu.append(data);
        }
        break;
    // Any other pair keeps the four-byte header with no body and is not cleared.
    default:
        break;
    }
}
