// SPDX-License-Identifier: Apache-2.0
// SKF library, interface manager: operations that only resolve a handle and
// forward to the object of the same name (applications, device-level
// cryptography, session keys, ciphers, MACs and digests).
#include "skf/api/CSkfInterfaceManager.h"

#include "skf/objects/SkfIndex.h"

namespace {
/// Hash-session handles carry their device in these bits.
constexpr unsigned long long kHashToDevice = 0x8FF00000ULL;
// Maps a hash-session handle back to a device handle, so the digest calls reach the same
// CDeviceObj that digestInit ran on.
void* hashDevice(void* hHash)
{
    // handleCode turns the handle into a number, the mask keeps only the device bits, and
    // codeHandle turns the result back into a handle. No table lookup is made.
    return tok::skf::codeHandle(tok::skf::handleCode(hHash) & kHashToDevice);
}
}  // namespace

// ---- Applications ----------------------------------------------------------------

ULONG CSkfInterfaceManager::enumApplication(void* hDev, char* list, ULONG* len)
{
    // withDev resolves hDev to its CDeviceObj and the lambda forwards the caller's arguments
    // unchanged. list may be null here, because SKF_EnumApplication checks only hDev and pulSize.
    return withDev(hDev, [&](CDeviceObj& d) { return d.enumApplication(list, len); });
}

ULONG CSkfInterfaceManager::openApplication(void* hDev, char* name, void** phApp)
{
    // The device writes the new application handle through phApp. closeApplication later finds the
    // owning device again from that handle alone.
    return withDev(hDev, [&](CDeviceObj& d) { return d.openApplication(name, phApp); });
}

ULONG CSkfInterfaceManager::closeApplication(void* hApp)
{
    // No device handle is given, so the owner is derived from hApp. hApp itself is then passed to
    // the device to name the application to close.
    return withDev(getDevHandleFromAppHandle(hApp),
                   [&](CDeviceObj& d) { return d.closeApplication(hApp); });
}

// ---- Device-level cryptography -----------------------------------------------------

ULONG CSkfInterfaceManager::genRandom(void* hDev, BYTE* out, ULONG n)
{
    // The device-level calls need no application or container: only the device handle is resolved
    // before forwarding.
    return withDev(hDev, [&](CDeviceObj& d) { return d.genRandom(out, n); });
}

ULONG CSkfInterfaceManager::genExtRSAKey(void* hDev, ULONG bits, RSAPRIVATEKEYBLOB* blob)
{
    return withDev(hDev, [&](CDeviceObj& d) { return d.genExtRSAKey(bits, blob); });
}

ULONG CSkfInterfaceManager::RSAVerify(void* hDev, RSAPUBLICKEYBLOB* pub, BYTE* data, ULONG len,
                                      BYTE* sig, ULONG sigLen)
{
    return withDev(hDev, [&](CDeviceObj& d) { return d.RSAVerify(pub, data, len, sig, sigLen); });
}

ULONG CSkfInterfaceManager::extRSAPubKeyOperation(void* hDev, RSAPUBLICKEYBLOB* pub, BYTE* in,
                                                  ULONG inLen, BYTE* out, ULONG* outLen)
{
    // The key comes from the caller as a blob, so nothing besides the device is looked up.
    return withDev(hDev, [&](CDeviceObj& d) {
        return d.extRSAPubKeyOperation(pub, in, inLen, out, outLen);
    });
}

ULONG CSkfInterfaceManager::extRSAPriKeyOperation(void* hDev, RSAPRIVATEKEYBLOB* pri, BYTE* in,
                                                  ULONG inLen, BYTE* out, ULONG* outLen)
{
    return withDev(hDev, [&](CDeviceObj& d) {
        return d.extRSAPriKeyOperation(pri, in, inLen, out, outLen);
    });
}

ULONG CSkfInterfaceManager::ECCVerify(void* hDev, ECCPUBLICKEYBLOB* pub, BYTE* data, ULONG len,
                                      ECCSIGNATUREBLOB* sig)
{
    return withDev(hDev, [&](CDeviceObj& d) { return d.ECCVerify(pub, data, len, sig); });
}

ULONG CSkfInterfaceManager::extECCSign(void* hDev, ECCPRIVATEKEYBLOB* pri, BYTE* data, ULONG len,
                                       ECCSIGNATUREBLOB* sig)
{
    return withDev(hDev, [&](CDeviceObj& d) { return d.extECCSign(pri, data, len, sig); });
}

ULONG CSkfInterfaceManager::extECCVerify(void* hDev, ECCPUBLICKEYBLOB* pub, BYTE* data, ULONG len,
                                         ECCSIGNATUREBLOB* sig)
{
    return withDev(hDev, [&](CDeviceObj& d) { return d.extECCVerify(pub, data, len, sig); });
}

// ---- Symmetric keys, ciphers and MACs ---------------------------------------------------

ULONG CSkfInterfaceManager::setSymmKey(void* hDev, BYTE* key, ULONG algId, void** phKey)
{
    // The key is created through the device, but every later cipher and MAC call resolves the
    // returned handle with withKey to a CContainerObj.
    return withDev(hDev, [&](CDeviceObj& d) { return d.setSymmKey(key, algId, phKey); });
}

ULONG CSkfInterfaceManager::encryptInit(void* hKey, const BLOCKCIPHERPARAM& param)
{
    // withKey finds the container that owns hKey. hKey is passed on again, so the container method
    // receives the caller's handle as well as being found by it.
    return withKey(hKey, [&](CContainerObj& c) { return c.encryptInit(hKey, param); });
}

ULONG CSkfInterfaceManager::encrypt(void* hKey, BYTE* in, ULONG len, BYTE* out, ULONG* outLen)
{
    // encrypt handles the data in one call, while encryptUpdate and encryptFinal split it over
    // several. All three resolve hKey the same way.
    return withKey(hKey, [&](CContainerObj& c) { return c.encrypt(hKey, in, len, out, outLen); });
}

ULONG CSkfInterfaceManager::encryptUpdate(void* hKey, BYTE* in, ULONG len, BYTE* out,
                                          ULONG* outLen)
{
    return withKey(hKey,
                   [&](CContainerObj& c) { return c.encryptUpdate(hKey, in, len, out, outLen); });
}

ULONG CSkfInterfaceManager::encryptFinal(void* hKey, BYTE* out, ULONG* outLen)
{
    return withKey(hKey, [&](CContainerObj& c) { return c.encryptFinal(hKey, out, outLen); });
}

ULONG CSkfInterfaceManager::decryptInit(void* hKey, const BLOCKCIPHERPARAM& param)
{
    return withKey(hKey, [&](CContainerObj& c) { return c.decryptInit(hKey, param); });
}

ULONG CSkfInterfaceManager::decrypt(void* hKey, BYTE* in, ULONG len, BYTE* out, ULONG* outLen)
{
    return withKey(hKey, [&](CContainerObj& c) { return c.decrypt(hKey, in, len, out, outLen); });
}

ULONG CSkfInterfaceManager::decryptUpdate(void* hKey, BYTE* in, ULONG len, BYTE* out,
                                          ULONG* outLen)
{
    return withKey(hKey,
                   [&](CContainerObj& c) { return c.decryptUpdate(hKey, in, len, out, outLen); });
}

ULONG CSkfInterfaceManager::decryptFinal(void* hKey, BYTE* out, ULONG* outLen)
{
    return withKey(hKey, [&](CContainerObj& c) { return c.decryptFinal(hKey, out, outLen); });
}

ULONG CSkfInterfaceManager::macInit(void* hKey, BLOCKCIPHERPARAM* param, void** phMac)
{
    // The MAC handle written to phMac is later resolved by withKey exactly like a key handle, in
    // mac, macUpdate and macFinal.
    return withKey(hKey, [&](CContainerObj& c) { return c.macInit(hKey, param, phMac); });
}

ULONG CSkfInterfaceManager::mac(void* hMac, BYTE* in, ULONG len, BYTE* out, ULONG* outLen)
{
    // Here hMac, not a key handle, is the value withKey looks up.
    return withKey(hMac, [&](CContainerObj& c) { return c.mac(hMac, in, len, out, outLen); });
}

ULONG CSkfInterfaceManager::macUpdate(void* hMac, BYTE* in, ULONG len)
{
    return withKey(hMac, [&](CContainerObj& c) { return c.macUpdate(hMac, in, len); });
}

ULONG CSkfInterfaceManager::macFinal(void* hMac, BYTE* out, ULONG* outLen)
{
    return withKey(hMac, [&](CContainerObj& c) { return c.macFinal(hMac, out, outLen); });
}

// ---- Digests -------------------------------------------------------------------------------

ULONG CSkfInterfaceManager::digestInit(void* hDev, ULONG algId, ECCPUBLICKEYBLOB* pub, BYTE* id,
                                       ULONG idLen, void** phHash)
{
    // Only digestInit is reached through hDev. The hash handle it returns carries that device in
    // its bits, which hashDevice reads back.
    return withDev(hDev,
                   [&](CDeviceObj& d) { return d.digestInit(algId, pub, id, idLen, phHash); });
}

ULONG CSkfInterfaceManager::digest(void* hHash, BYTE* in, ULONG len, BYTE* out, ULONG* outLen)
{
    // digest, digestUpdate and digestFinal all derive the device from hHash through hashDevice,
    // then pass hHash on to that device.
    return withDev(hashDevice(hHash),
                   [&](CDeviceObj& d) { return d.digest(hHash, in, len, out, outLen); });
}

ULONG CSkfInterfaceManager::digestUpdate(void* hHash, BYTE* in, ULONG len)
{
    return withDev(hashDevice(hHash),
                   [&](CDeviceObj& d) { return d.digestUpdate(hHash, in, len); });
}

ULONG CSkfInterfaceManager::digestFinal(void* hHash, BYTE* out, ULONG* outLen)
{
    return withDev(hashDevice(hHash),
                   [&](CDeviceObj& d) { return d.digestFinal(hHash, out, outLen); });
}
