// SPDX-License-Identifier: Apache-2.0
// SKF objects: certificate import (key label and id, then the key moves
// into the real container of its algorithm) and certificate export.
#include <map>

#include "skf/objects/CContainerObj.h"
#include "skf/objects/SkfAttributeWrap.h"
#include "skf/objects/SkfCommon.h"

using namespace skfobj;

namespace {

// Room of the token's label attribute, terminating zero byte included.
constexpr unsigned int kLabelSlot = 128;

// Returns a reference to the record's slot, so assigning through it edits the record itself.
Handle& role(ContainerInfo& info, bool sign) { return sign ? info._hSignObj : info._hExObj; }

}  // namespace

ULONG CContainerObj::importCertificate(bool sign, unsigned char* cert, unsigned int len,
                                       UKeyPin& pin)
{
    // The order is fixed: certificate, then label and id attributes, then the move into the real
    // container. A later failure leaves the earlier writes in place.
    const Handle key = sign ? m_hSigKey : m_hExcKey;
    if (!key.isValid()) return SAR_FAIL;

    unsigned char id[20];
    unsigned int idLen = sizeof id;
    if (GetCertID(cert, len, id, &idLen) != SAR_OK) return SAR_FAIL;
    char name[kLabelSlot];
    unsigned int nameLen = sizeof name;
    // Without a usable common name, the label is the string form of the 20-byte id. For example,
    // common name "abc" as an SM2 exchange key gives "abc_SM2_E" plus a zero byte, 10 bytes in
    // all.
    ByteArray label = GetCertLabel(cert, len, name, &nameLen)
                          ? ByteArray(reinterpret_cast<unsigned char*>(name), nameLen)
                          : ByteArray(id, idLen).byteToString();
    label += m_ctntype == CTN_TYPE_SM2 ? (sign ? "_SM2_S" : "_SM2_E") : "_RSA";
    label.append(static_cast<unsigned char>(0));
    // A label the token cannot hold fails before anything is written.
    if (label.length() > kLabelSlot) return SAR_FAIL;

    if (T_WriteCert(m_devHandle, key, ByteArray(cert, len), pin).code() != 0) return SAR_FAIL;
    const std::map<int, ByteArray> attrs{{ATTR_LABEL, label}, {ATTR_ID, ByteArray(id, idLen)}};
    if (Wrap_T_UpdateObjAttribute(m_devHandle, key, attrs, pin).code() != 0) return SAR_FAIL;
    return moveKeyToRealContainer(sign, key, pin);
}

ULONG CContainerObj::moveKeyToRealContainer(bool sign, Handle moved, UKeyPin& pin)
{
    DeviceInfo dev;
    (void)T_GetInfo(m_devHandle, dev);
    // The real name is rebuilt from the serial as "serial_SM2" or "serial_RSA". Both the real and
    // the current record must connect, or nothing changes.
    ByteArray realName = dev._serialNumber.toByteArray();
    realName += m_ctntype == CTN_TYPE_SM2 ? "_SM2" : "_RSA";
    ContainerInfo real, tmp;
    if (T_ConnectContainer(m_devHandle, realName, real).code() != 0 ||
        T_ConnectContainer(m_devHandle, m_ctnName, tmp).code() != 0)
        return SAR_FAIL;
    const bool isReal = realName == m_ctnName;  // the key is already where it belongs

    // The key the real record named in this role is saved before being overwritten, so it can be
    // reset once the record no longer names it.
    const Handle replaced = role(real, sign);
    role(real, sign) = moved;
    if (!isReal) {
        // Within a temporary container, the role is cleared from its record; the container is
        // deleted only once neither role holds a key.
        if (role(tmp, sign).isValid()) {
            role(tmp, sign) = Handle();
            if (T_UpdateContainerInfo(m_devHandle, tmp).code() != 0) return SAR_FAIL;
        }
        if (!tmp._hSignObj.isValid() && !tmp._hExObj.isValid() &&
            T_DeleteContainer(m_devHandle, m_ctnName, pin).code() != 0)
            return SAR_FAIL;
    }
    if (T_UpdateContainerInfo(m_devHandle, real).code() != 0) return SAR_FAIL;
    // Resetting after the real record is written means a failed update never leaves the record
    // naming a reset object.
    if (replaced.isValid() && replaced != moved &&
        T_ResetObject(m_devHandle, replaced, pin).code() != 0)
        return SAR_FAIL;
    if (m_ctntype != CTN_TYPE_SM2) {
        // A real RSA container keeps a single key pair.
        Handle& other = role(real, !sign);
        // In RSA, the other role's key is reset and cleared from the record. In the real container
        // itself, the in-memory handle for that role is dropped too.
        if (other.isValid() && other != moved) {
            if (T_ResetObject(m_devHandle, other, pin).code() != 0) return SAR_UNKNOWNERR;
            other = Handle();
            if (T_UpdateContainerInfo(m_devHandle, real).code() != 0) return SAR_UNKNOWNERR;
            if (isReal) (sign ? m_hExcKey : m_hSigKey) = Handle();
        }
    }
    // The moved key now belongs to the real container, so this temporary container forgets it.
    if (!isReal) (sign ? m_hSigKey : m_hExcKey) = Handle();
    return SAR_OK;
}

ULONG CContainerObj::exportCertificate(bool sign, unsigned char* cert, unsigned int* len,
                                       UKeyPin& pin)
{
    // For RSA, a sign request with no signing key falls back to the exchange key.
    const Handle key = keyForExport(sign);
    if (!key.isValid()) return SAR_FAIL;
    std::map<int, ByteArrayBuffer> attrs{{ATTR_CERTIFICATE, ByteArrayBuffer()}};
    if (Wrap_T_ReadObjAttribute(m_devHandle, key, attrs, pin).code() != 0) return SAR_FAIL;
    const ByteArrayBuffer& value = attrs[ATTR_CERTIFICATE];
    return copyOut(value.data(), value.length(), cert, len, false);
}
