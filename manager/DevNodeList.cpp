// SPDX-License-Identifier: Apache-2.0
// Manager tool: rebuilding the token list through the T_* interface, and
// the certificates of each token's containers.
#include "manager/TkNode.h"

#include "token/api/T_interface.h"
#include "token/types/TokenResult.h"
#include "utility/x509/X509Certificate.h"

#include <QString>
#include <cstring>

namespace {

/// Attribute type of a key pair's certificate value.
constexpr int ATTR_CERT_VALUE = 17;

/// Entries of the device list: the text before each "$", and the text after
/// the last one when it holds at least two characters.
std::vector<DeviceDescription> splitDeviceList(const ByteArray& list)
{
    std::vector<DeviceDescription> out;
    unsigned int from = 0;
    for (;;) {
        const int sep = list.indexOf(static_cast<unsigned char>('$'), from);
        if (sep < 0) break;
        const unsigned int end = static_cast<unsigned int>(sep);
        out.push_back(DeviceDescription::reserialization(list.sub(from, end - from)));
        from = end + 1;
    }
    if (list.length() >= from + 2) out.push_back(DeviceDescription::reserialization(list.sub(from, ByteArray::npos)));
    return out;
}

void formatDate(char* field, std::size_t cap, const CDateTime& d)
{
    const QByteArray text =
        QString("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day()).toUtf8();
    copyText(field, cap, reinterpret_cast<const unsigned char*>(text.constData()),
             static_cast<std::size_t>(text.size()));
}

/// The certificate stored with one key pair, when there is one that fits
/// the value buffer and parses.
void readOneCert(DevNode* node, const Handle& keyPair)
{
    UKeyObjectAttributeContainer attrs(1);
    attrs.getItem(0)->_attrType = ATTR_CERT_VALUE;
    UKeyPin noPin;
    if (T_ReadObjAttribute(node->hDev, keyPair, attrs, noPin) != 0) return;
    auto* cert = new CertNode;
    if (parseCert(attrs.getItem(0)->_attrValue.toByteArray(), cert) == 0) {
        node->certs.push_back(cert);
    } else {
        delete cert;
    }
}

void closeCurrentList()
{
    for (DevNode* node : DevNode::s_DevNodeList) {
        (void)T_CloseDevice(node->hDev);
        DevNode::s_retired.push_back(node);
    }
    DevNode::s_DevNodeList.clear();
}

}  // namespace

std::vector<DevNode*> DevNode::s_DevNodeList;
std::vector<DevNode*> DevNode::s_retired;

DevNode::~DevNode()
{
    for (CertNode* c : certs) delete c;
}

void DevNode::freeRetired()
{
    for (DevNode* node : s_retired) delete node;
    s_retired.clear();
}

int DevNode::isDefaultPin() const
{
    bool isDefault = false;
    const UKeyError rc = T_IsDefaultPin(hDev, isDefault);
    if (rc != 0) return rc.code();
    return isDefault ? 1 : 0;
}

int RefreshDevNodeList()
{
    closeCurrentList();
    ByteArrayBuffer list(DEVICE_LIST_CAPACITY);
    if (!T_EnumDevice(list) || list.isEmpty()) return REFRESH_NO_DEVICE;
    const std::vector<DeviceDescription> descriptions = splitDeviceList(list.toByteArray());
    if (descriptions.empty()) return REFRESH_NO_ENTRY;

    for (const DeviceDescription& desc : descriptions) {
        Handle dev;
        if (T_OpenDevice(desc, dev) != 0) return tok::E_T_CONNECT_DEVICE;
        auto* node = new DevNode(dev);
        DeviceInfo info;
        if (T_GetInfo(dev, info) != 0) {
            // Not listed: closed again so its open does not outlive the list.
            (void)T_CloseDevice(dev);
            delete node;
            return tok::E_T_GET_DEVICE_INFO;
        }
        copyText(node->label, sizeof node->label, info._tokenName.toByteArray());
        copyText(node->serial, sizeof node->serial, info._serialNumber.toByteArray());
        copyText(node->path, sizeof node->path, desc._path);
        (void)readCerts(node);
        DevNode::s_DevNodeList.push_back(node);
    }
    return 0;
}

void releaseDevNodeList()
{
    closeCurrentList();
    DevNode::freeRetired();
}

int readCerts(DevNode* node)
{
    std::vector<ContainerInfo> containers;
    if (T_EnumContainer(node->hDev, containers) != 0) return tok::E_T_GET_CONTAINER_INFO;
    if (containers.empty()) return READCERTS_NO_CONTAINER;
    for (const ContainerInfo& c : containers) {
        if (c._hSignObj.isValid()) readOneCert(node, c._hSignObj);
        if (c._hExObj.isValid()) readOneCert(node, c._hExObj);
    }
    return 0;
}

int parseCert(const ByteArray& der, CertNode* node)
{
    CX509Certificate cert;
    if (!cert.loadFromData(der)) return -1;
    copyText(node->holder, sizeof node->holder, cert.subject().getCommonName());
    formatDate(node->startDate, sizeof node->startDate, cert.validate().getStartTime());
    formatDate(node->endDate, sizeof node->endDate, cert.validate().getEndTime());
    copyText(node->issuerOrg, sizeof node->issuerOrg, cert.issuer().getOrganizationName());
    return 0;
}

void copyText(char* field, std::size_t cap, const unsigned char* text, std::size_t n)
{
    if (cap == 0) return;
    std::size_t len = n < cap - 1 ? n : cap - 1;
    if (len < n) {
        // Cut before a character whose bytes would not all fit: step back
        // over continuation bytes to the lead byte and drop it too.
        while (len > 0 && (text[len] & 0xC0) == 0x80) --len;
    }
    if (len > 0) std::memcpy(field, text, len);
    field[len] = '\0';
}

void copyText(char* field, std::size_t cap, const ByteArray& text)
{
    copyText(field, cap, text.data(), text.length());
}
