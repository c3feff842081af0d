// SPDX-License-Identifier: Apache-2.0
// Token layer, T_* interface: secure objects and key pairs: listing,
// idle slots, attributes, reset, key generation and import, public and
// private key operations, signing (also confirmed on the token's screen),
// certificates, the SM2 Z value and PKCS#10 requests.
#include "token/api/T_interface.h"

#include "token/api/T_common.h"

#include <list>
#include <map>

using tapi::device;

namespace {

/// User ID of T_ECCGetZ when the caller gives none. It is not the GM/T 0009
/// default ID on purpose: the SKF layer passes that one itself.
constexpr char kDefaultZUserId[] = "1234567812345670";
// Every user ID must have exactly this length once an empty id has been replaced by
// kDefaultZUserId. The default has 16 characters, so it always passes the check in T_ECCGetZ.
constexpr unsigned int kZUserIdLength = 16;

/// The device when both Handles are valid and the device is registered.
tapi::DeviceUse device(Handle dev, Handle obj)
{
    // The object or session Handle is tested before the registry lookup. An invalid one gives an
    // empty DeviceUse, which each caller turns into E_T_INVALID_HANDLE without looking up the
    // device.
    if (!obj.isValid()) return tapi::DeviceUse();
    return device(dev);
}

}  // namespace

UKeyError T_EnumObject(Handle h, int type, Handle* list, unsigned int& count)
{
    // The device Handle is checked before the arguments, so a bad Handle always wins over a null
    // list or a zero count. Because count 0 is refused, a caller cannot ask for the number needed
    // with an empty list.
    if (!h.isValid()) return tok::E_T_INVALID_HANDLE;
    if (list == nullptr || count == 0) return tok::E_T_INVALID_PARAM;
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    std::list<Handle> found;
    UKeyError rc = dev->enumObjects(type, found);
    if (rc != 0) return rc;
    const unsigned int needed = static_cast<unsigned int>(found.size());
    // Example: count 4 and 6 objects found gives count 6 and E_T_BUFFER_TOO_SMALL, with list
    // untouched. Count 10 and 3 found gives count 3 and list[0..3) filled.
    if (count < needed) {
        count = needed;
        return tok::E_T_BUFFER_TOO_SMALL;
    }
    count = needed;
    unsigned int i = 0;
    // Handles are copied in the order enumObjects put them in found.
    for (const Handle& o : found) list[i++] = o;
    return rc;
}

UKeyError T_GetIdleObject(Handle h, int type, Handle& out, UKeyPin& pin)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->getIdleObject(type, out, pin);
}

UKeyError T_ReadObjAttribute(Handle h, Handle obj, UKeyObjectAttributeContainer& attrs,
                             UKeyPin& pin)
{
    if (attrs.count() <= 0) return tok::E_T_INVALID_PARAM;
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    // The map key is the attribute type, so the device sees each type once. With items of types 5,
    // 7, 5, the map holds 5 (buffer of the third item) and 7, and after the read both items of
    // type 5 receive the same value.
    std::map<int, ByteArrayBuffer> values;
    for (int i = 0; i < attrs.count(); ++i) {
        const UKeyObjectAttribute* item = attrs.getItem(i);
        if (item->_attrType <= 0) continue;
        values.erase(item->_attrType);  // a later item of the same type wins
        values.emplace(item->_attrType, item->_attrValue);  // keeps the item's capacity
    }
    // The device fills the map's buffers in place. On failure its code is returned and no item of
    // attrs has been changed.
    UKeyError rc = dev->readSecureObjectAttributes(obj, values, pin);
    if (rc != 0) return rc;
    for (int i = 0; i < attrs.count(); ++i) {
        UKeyObjectAttribute* item = attrs.getItem(i);
        if (item->_attrType <= 0) continue;
        // operator[] gives an empty buffer for a type the device dropped from the map, so that
        // item ends up cleared.
        const ByteArrayBuffer& value = values[item->_attrType];
        item->_attrValue.clear();
        // append is bounded by the item's own capacity. On overflow, earlier items keep their new
        // values, this item is left empty and later items are not touched.
        if (!value.isEmpty() && !item->_attrValue.append(value.data(), value.length()))
            return tok::E_T_BUFFER_TOO_SMALL;  // never report a value as read when it was not
    }
    return rc;
}

UKeyError T_UpdateObjAttribute(Handle h, Handle obj, const UKeyObjectAttributeContainer& attrs,
                               UKeyPin& pin)
{
    if (attrs.count() <= 0) return tok::E_T_INVALID_PARAM;
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    std::map<int, ByteArray> values;
    // Unlike the read, types of 0 or below are not skipped. For a repeated type, the last item's
    // value replaces the earlier ones.
    for (int i = 0; i < attrs.count(); ++i) {
        const UKeyObjectAttribute* item = attrs.getItem(i);
        values[item->_attrType] = item->_attrValue.toByteArray();
    }
    return dev->updateSecureObjectAttributes(obj, values, pin);
}

UKeyError T_ResetObject(Handle h, Handle obj, UKeyPin& pin)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->resetObject(obj, pin);
}

UKeyError T_GenKeyPair(Handle h, Handle obj, int algType, UKeyPin& pin)
{
    // Only the device Handle is checked here; obj goes to the device as given. The same holds for
    // T_ResetObject, T_GetIdleObject and T_ImportKeyPair.
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->genKeyPair(obj, algType, pin);
}

UKeyError T_PublicKeyEncrypt(Handle h, Handle obj, bool pad, const ByteArray& in,
                             ByteArrayBuffer& out)
{
    tapi::DeviceUse dev = device(h, obj);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray result;
    // On a device failure, deliverOnSuccess returns that code and leaves out unchanged. On
    // success, out is cleared and receives result, or stays empty with E_T_BUFFER_TOO_SMALL.
    return tapi::deliverOnSuccess(dev->pubKeyEncrypt(obj, pad, in, result), result, out);
}

UKeyError T_PrivateKeyDecrypt(Handle h, Handle obj, bool pad, UKeyPin& pin, const ByteArray& in,
                              ByteArrayBuffer& out)
{
    tapi::DeviceUse dev = device(h, obj);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray plain;  // wiped when it goes out of scope
    return tapi::deliverOnSuccess(dev->prvKeyDecrypt(obj, pad, in, plain, pin), plain, out);
}

UKeyError T_Signature(Handle h, Handle obj, int hashType, UKeyPin& pin, const ByteArray& data,
                      ByteArrayBuffer& out)
{
    tapi::DeviceUse dev = device(h, obj);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray sig;
    return tapi::deliverOnSuccess(dev->signature(obj, hashType, data, sig, pin), sig, out);
}

UKeyError T_VerifySignature(Handle h, Handle obj, const ByteArray& data, int hashType,
                            const ByteArray& sig, bool& ok)
{
    tapi::DeviceUse dev = device(h, obj);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    // No buffer is involved: the verdict goes to ok, filled by the device.
    return dev->verifySignature(obj, data, hashType, sig, ok);
}

UKeyError T_LcdSignature(Handle h, Handle obj, int hashType, UKeyPin& pin, const ByteArray& data,
                         ByteArrayBuffer& out)
{
    tapi::DeviceUse dev = device(h, obj);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray sig;
    return tapi::deliverOnSuccess(dev->lcdSignature(obj, hashType, data, sig, pin), sig, out);
}

UKeyError T_WriteCert(Handle h, Handle obj, const ByteArray& cert, UKeyPin& pin)
{
    tapi::DeviceUse dev = device(h, obj);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    UKeyError rc = dev->writeCert(obj, cert, pin);
    return rc != 0 ? rc : UKeyError(0);
}

UKeyError T_ECCGetZ(Handle h, Handle obj, const ByteArray& id, ByteArrayBuffer& out)
{
    // Both Handles are tested before the id, so a bad Handle answers E_T_INVALID_HANDLE even when
    // the id is also wrong.
    if (!h.isValid() || !obj.isValid()) return tok::E_T_INVALID_HANDLE;
    // Example: an empty id becomes the 16-byte default and passes, while a 15-byte id gives
    // E_T_INVALID_PARAM before any device lookup.
    const ByteArray userId = id.isEmpty() ? ByteArray(kDefaultZUserId) : id;
    if (userId.length() != kZUserIdLength) return tok::E_T_INVALID_PARAM;
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray z;
    return tapi::deliverOnSuccess(dev->eccGetZ(obj, userId, z), z, out);
}

UKeyError T_GenPKCS10(Handle h, Handle obj, int algType, ByteArrayBuffer& out, UKeyPin& pin)
{
    tapi::DeviceUse dev = device(h, obj);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray request;
    // Only the low byte of algType reaches the card; for example, 0x1A3 is sent as 0xA3.
    UKeyError rc = dev->genPKCS10(obj, static_cast<unsigned char>(algType & 0xFF), request, pin);
    if (rc != 0) return rc;
    // A request that does not fit leaves out as it was.
    if (request.length() > out.capacity()) return tok::E_T_BUFFER_TOO_SMALL;
    return tapi::deliver(request, out);
}

UKeyError T_ImportKeyPair(Handle h, Handle keyObj, Handle symmObj, const ByteArray& blob,
                          const ByteArray& extra, UKeyPin& pin)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->importKeyPair(keyObj, symmObj, blob, extra, pin);
}

UKeyError T_ImportSM2ExKeyPair(Handle h, Handle signObj, Handle exObj, const ByteArray& blob,
                               UKeyPin& pin)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    // Any non-zero result of verifyPin, not only a wrong PIN, is reported as E_T_PIN_INCORRECT.
    // pin is emptied first so the caller cannot resubmit it.
    if (dev->verifyPin(pin, true) != 0) {
        pin.clearPin();
        return tok::E_T_PIN_INCORRECT;
    }
    ByteArray unused;
    return dev->importSM2ExKeyPair(signObj, exObj, blob, unused);
}
