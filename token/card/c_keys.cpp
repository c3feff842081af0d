// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface: key pairs in the card's slots:
// generation, import, public-key and private-key operations, signatures and
// their checks, the SM2 Z value, on-card PKCS#10, and screen-confirmed
// signing. Each operation is a security environment and then the command.
#include "token/apdu/cmd_builders.h"
#include "token/card/c_card.h"
#include "token/card/c_send.h"
#include "token/pin/auxiliary.h"

using tok::ERROR_SO_PARAM;
using tok::LITVAL_RTN_OK;

namespace {

// Security environment, then the operation; out = the operation's answer.
int twoStep(const DeviceHandle& h, const ByteArray& environment, const ByteArray& operation,
            ByteArray& out)
{
    // out is emptied before any check, so every failure leaves it empty.
    out.clear();
    // An empty APDU means its builder refused its arguments. Checking both APDUs up front keeps an
    // environment from being set without its operation.
    if (environment.isEmpty() || operation.isEmpty()) return ERROR_SO_PARAM;
    const int sw = tok::card::send(h, environment, ERROR_SO_PARAM);
    // When the environment is refused, the operation is never sent.
    if (sw != LITVAL_RTN_OK) return sw;
    return tok::card::send(h, operation, out, ERROR_SO_PARAM);
}

}  // namespace

// One command with no security environment; the answer data is discarded.
int c_generateKeyPair(const DeviceHandle& handle, unsigned char keyId, unsigned char alg)
{
    ByteArray apdu;
    cmdGetKeyPair(apdu, keyId, alg);
    return tok::card::send(handle, apdu, ERROR_SO_PARAM);
}

int c_generateSm2KeyPair(const DeviceHandle& handle, unsigned char keyId, unsigned char alg,
                         bool flag)
{
    ByteArray apdu;
    cmdGetSm2KeyPair(apdu, keyId, alg, flag ? 1 : 0);
    return tok::card::send(handle, apdu, ERROR_SO_PARAM);
}

int c_importKeyPair(const DeviceHandle& handle, int keyId, int wrapId, const ByteArray& keyBlob,
                    const ByteArray& second)
{
    // The ids are checked against the byte range before narrowing, so 256 is a parameter error
    // instead of wrapping to 0.
    if (keyId < 0 || keyId > 0xFF || wrapId < 0 || wrapId > 0xFF) return ERROR_SO_PARAM;
    ByteArray apdu;
    cmdImportKeyPair(apdu, static_cast<unsigned char>(keyId), static_cast<unsigned char>(wrapId),
                     keyBlob, second);
    return tok::card::send(handle, apdu, ERROR_SO_PARAM);
}

int c_asymm_encrypt(const DeviceHandle& handle, unsigned char keyId, const ByteArray& data,
                    ByteArray& out)
{
    ByteArray env, op;
    cmdAsymEncSetSO(env, keyId);
    cmdAsymEnc(op, data);
    return twoStep(handle, env, op, out);
}

int c_asymm_decrypt(const DeviceHandle& handle, unsigned char keyId, const ByteArray& data,
                    ByteArray& out)
{
    ByteArray env, op;
    cmdAsymDecSetSO(env, keyId);
    cmdAsymDec(op, data);
    return twoStep(handle, env, op, out);
}

int c_sign(const DeviceHandle& handle, unsigned char keyId, unsigned char hashAlg,
           const ByteArray& data, ByteArray& out)
{
    ByteArray env, op;
    // The hash algorithm travels in the security environment; the sign command carries only the
    // data.
    cmdVerifySignSetSOAndHashAlgID(env, keyId, hashAlg);
    cmdSign(op, data);
    return twoStep(handle, env, op, out);
}

int c_verifySignature(const DeviceHandle& handle, unsigned char keyId,
                      const ByteArray& signature, ByteArray& out)
{
    ByteArray env, op;
    cmdVerifySignSetSO(env, keyId);
    // The key slot goes into both the environment and the verify command.
    cmdVerifySign(op, keyId, signature);
    return twoStep(handle, env, op, out);
}

int c_ecc_verifySignature(const DeviceHandle& handle, unsigned char keyId,
                          const ByteArray& digest, const ByteArray& signature, ByteArray& out)
{
    ByteArray env, op;
    cmdECCVerifySignSetSO(env, keyId, digest);
    cmdECCVerifySign(op, signature);
    const int sw = twoStep(handle, env, op, out);
    // The clear keeps a failing operation from returning answer data together with its status
    // word.
    if (sw != LITVAL_RTN_OK) out.clear();
    return sw;
}

int c_ecc_getZ(const DeviceHandle& handle, unsigned char keyId, const ByteArray& userId,
               ByteArray& out)
{
    // These builders return their APDUs instead of filling one in; twoStep's empty checks still
    // apply.
    const int sw = twoStep(handle, cmdECCGetZSetSO(keyId), cmdECCGetZ(userId), out);
    if (sw != LITVAL_RTN_OK) out.clear();
    return sw;
}

int c_genPkcs10(const DeviceHandle& handle, unsigned char keyId, unsigned char alg,
                ByteArray& out)
{
    ByteArray env, op;
    // The key slot and algorithm travel in the environment. The PKCS#10 command itself is built
    // without arguments.
    cmdSetSE(env, 0x41, 0xE8, keyId, alg, false, ByteArray(), 0);
    cmdGenPkcs10(op);
    return twoStep(handle, env, op, out);
}

int c_lcdSign(const DeviceHandle& handle, unsigned char keyId, unsigned char hashAlg,
              const ByteArray& data, ByteArray& out, int selector)
{
    out.clear();
    ByteArray apdu;
    cmdTradeSignSetSO(apdu, keyId, hashAlg);
    int sw = tok::card::send(handle, apdu, ERROR_SO_PARAM);
    std::vector<ByteArray> list;
    // tradeDataBlock splits the data according to selector. When the environment fails, the loop
    // never runs and that status is returned.
    tradeDataBlock(data, list, selector);
    for (std::size_t i = 0; i < list.size() && sw == LITVAL_RTN_OK; ++i) {
        const bool last = i + 1 == list.size();
        // Every piece is sent with 0x9B except the last, which is sent with 0x9A.
        cmdTradeSign(apdu, last ? 0x9A : 0x9B, list[i]);
        // send empties out on each call, so out ends with the last command's answer only.
        sw = tok::card::send(handle, apdu, out, ERROR_SO_PARAM);
    }
    return sw;
}

int c_deleteCertAndKeyPair(const DeviceHandle& /*handle*/, unsigned char /*keyId*/)
{
    // Nothing is sent; success is reported for any slot.
    return LITVAL_RTN_OK;
}

int c_clearContent(const DeviceHandle& handle, unsigned char id)
{
    ByteArray apdu;
    cmdClearContent(apdu, id);
    return tok::card::send(handle, apdu, ERROR_SO_PARAM);
}

int c_sendCommandDirect(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& out)
{
    // A caller-built APDU goes to the card unchanged; an empty one gives ERROR_SO_PARAM.
    return tok::card::send(handle, apdu, out, ERROR_SO_PARAM);
}

// Always -1, leaving serial untouched.
int c_ca_getSN(const DeviceDescription* /*description*/, ByteArray& /*serial*/) { return -1; }

int findx(const ByteArray& a, const ByteArray& b, unsigned char ch)
{
    for (unsigned int i = 0; i < a.length(); ++i) {
        // Bytes of b are examined only at positions below a's length. With a = "ab", b = "xyz" and
        // ch = 'z', the result is 0.
        if (a[i] == ch || (i < b.length() && b[i] == ch)) return 1;
    }
    return 0;
}
