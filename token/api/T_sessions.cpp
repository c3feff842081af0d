// SPDX-License-Identifier: Apache-2.0
// Token layer, T_* interface: the host-side computation sessions of a
// device (symmetric ciphers and digests).
#include "token/api/T_interface.h"

#include "token/api/T_common.h"

using tapi::device;

namespace {

tapi::DeviceUse device(Handle dev, Handle session)
{
    // The session Handle is tested before the device is looked up, so an invalid session never
    // reaches the registry.
    if (!session.isValid()) return tapi::DeviceUse();
    return device(dev);
}

}  // namespace

UKeyError T_SymmCalcInit(Handle h, Handle& session, bool encrypt, int algType, int mode,
                         int padding, int reserved, const ByteArray& key, const ByteArray& iv)
{
    // Init uses the plain lookup because session is an output here, filled by symmCalcInit.
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    UKeyError rc = dev->symmCalcInit(encrypt, algType, mode, padding, reserved, key, iv, session);
    return rc != 0 ? rc : UKeyError(0);
}

UKeyError T_SymmCalcUpdate(Handle h, Handle session, const ByteArray& in, ByteArrayBuffer& out)
{
    tapi::DeviceUse dev = device(h, session);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray result;  // may be plaintext: wiped when it goes out of scope
    UKeyError rc = dev->symmCalcUpdate(session, in, result);
    if (rc != 0) return rc;
    // There is no size check before deliver. A result larger than out gives E_T_BUFFER_TOO_SMALL
    // with out left empty, whereas T_GenPKCS10 leaves out as it was.
    return tapi::deliver(result, out);
}

UKeyError T_SymmCalcFinal(Handle h, Handle session, ByteArrayBuffer& out)
{
    tapi::DeviceUse dev = device(h, session);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray result;
    UKeyError rc = dev->symmCalcFinal(session, result);
    if (rc != 0) return rc;
    return tapi::deliver(result, out);
}

UKeyError T_HashInit(Handle h, Handle& session, int algType)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    UKeyError rc = dev->hashCalcInit(session, algType);
    return rc != 0 ? rc : UKeyError(0);
}

UKeyError T_HashUpdate(Handle h, Handle session, const ByteArray& data)
{
    tapi::DeviceUse dev = device(h, session);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    // Update produces no output; data is only fed to the session, so nothing goes to a buffer
    // until T_HashFinal.
    UKeyError rc = dev->hashCalcUpdate(session, data);
    return rc != 0 ? rc : UKeyError(0);
}

UKeyError T_HashFinal(Handle h, Handle session, ByteArrayBuffer& out)
{
    tapi::DeviceUse dev = device(h, session);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray digest;
    UKeyError rc = dev->hashCalcFinal(session, digest);
    if (rc != 0) return rc;
    // The digest reaches out through the same deliver rule as the cipher results: cleared on
    // success, left empty when it does not fit.
    return tapi::deliver(digest, out);
}
