// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: signing and verification on the token. Signing presents
// the PIN from the slot's PIN cache; the token signs a SHA-1 or SHA-256
// digest. RSA numbers travel least significant byte first in both
// directions.
#include "pkcs11/SlotAccess.h"
#include "pkcs11/SlotObject.h"

namespace p11 {

bool SlotObject::signature(int index, const ByteArray& digest, ByteArray& sig)
{
    const SessionContext& ctx = m_sessions[index].m_context;
    if (!m_hDev.isValid() || !ctx.m_hObject.isValid()) return false;
    if ((ctx.m_algo & 0xFF) != ALG_RAW_RSA || (ctx.m_algo & 0xFF00) == 0) return false;
    const int hashCode = ctx.m_algo >> 8;
    if (hashCode != ALG_SHA1 && hashCode != ALG_SHA256) return false;
    if (!m_pinCached) return false;
    UKeyPin pin;
    if (getUserPin(pin) != 0) return false;
    const unsigned int pinLength = pin._pin.length();
    if (pinLength < kMinPinLen || pinLength > kMaxPinLen) return false;
    ByteArrayBuffer out(256);
    const Handle key = ctx.m_hObject;
    const UKeyError rc = T_Signature(this, key, hashCode, pin, digest, out);
    pin.clearPin();
    if (rc != 0) {
        if (!m_removed) clearPinCache();
        return false;
    }
    sig = out.toByteArray();
    sig.reverse();
    return true;
}

bool SlotObject::verifySig(int index, const ByteArray& digest, const ByteArray& sig)
{
    const SessionContext& ctx = m_sessions[index].m_context;
    if (!m_hDev.isValid() || !ctx.m_hObject.isValid()) return false;
    ByteArray littleEndian = sig;
    littleEndian.reverse();
    bool ok = false;
    const Handle key = ctx.m_hObject;
    const int algo = ctx.m_algo;
    if (T_VerifySignature(this, key, digest, algo, littleEndian, ok) != 0) return false;
    return ok;
}

}  // namespace p11
