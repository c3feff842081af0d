// SPDX-License-Identifier: Apache-2.0
// Manager tool: the token and certificate list. Each inserted token is a
// DevNode with the certificates of its containers as CertNodes; the list is
// rebuilt from scratch through the T_* interface on every refresh of the
// window. Every record is also the payload of its row in the window's tree.
// Runs on the main thread only.
#pragma once

#include "token/types/Handle.h"
#include "utility/bytes/ByteArray.h"

#include <QMetaType>
#include <vector>

class TkNode {
public:
    static constexpr int TYPE_PLAIN = 1;
    static constexpr int TYPE_DEV = 113;
    static constexpr int TYPE_CERT = 114;

    explicit TkNode(int type) : m_type(type) {}
    virtual ~TkNode() = default;
    TkNode(const TkNode&) = delete;
    TkNode& operator=(const TkNode&) = delete;

    int type() const { return m_type; }

private:
    int m_type;
};

/// One certificate as the tool shows it.
class CertNode : public TkNode {
public:
    CertNode() : TkNode(TYPE_CERT) {}

    char issuerOrg[128] = {};  ///< O of the issuer name
    char holder[128] = {};     ///< CN of the subject name; the row text
    char startDate[32] = {};   ///< "year-month-day", no leading zeros
    char endDate[32] = {};
};

/// One inserted token with its certificates (owned).
class DevNode : public TkNode {
public:
    explicit DevNode(const Handle& dev) : TkNode(TYPE_DEV), hDev(dev) {}
    ~DevNode() override;

    /// 1 while the token's user PIN is still the factory one, 0 when it is
    /// not, the token interface's code when the question fails.
    int isDefaultPin() const;

    Handle hDev;
    char label[64] = {};   ///< token name; empty: neither shown nor asked for a PIN
    char serial[64] = {};
    char path[128] = {};
    std::vector<CertNode*> certs;

    /// The current tokens in device-list order.
    static std::vector<DevNode*> s_DevNodeList;
    /// Records of earlier lists, kept until the window no longer shows them.
    static std::vector<DevNode*> s_retired;
    /// Frees the retired records; the window calls it once its tree shows
    /// the new list.
    static void freeRetired();
};

Q_DECLARE_METATYPE(TkNode*)

/// Result codes of the rebuild besides the token interface's own.
constexpr int REFRESH_NO_DEVICE = -2;   ///< no token, or no device list
constexpr int REFRESH_NO_ENTRY = -3;    ///< the device list held no entry
constexpr int READCERTS_NO_CONTAINER = 0x8011;

/// Closes the previous tokens (their records are retired, not freed) and
/// lists the tokens present again: 0 when all were opened and read, else the
/// first failure (REFRESH_*, 0x8005 opening, 0x8007 reading the
/// information); the tokens listed before a failure stay listed.
int RefreshDevNodeList();
/// Closes the current tokens and frees every record (at the end of the tool).
void releaseDevNodeList();
/// Adds the certificates of the token's containers: 0, 0x8009 (containers
/// not readable) or READCERTS_NO_CONTAINER.
int readCerts(DevNode* node);
/// Fills a record from DER bytes: 0, or -1 (record unchanged) when the
/// bytes are not a certificate.
int parseCert(const ByteArray& der, CertNode* node);

/// Copies text into a field of cap bytes, NUL-terminated; a text that does
/// not fit is cut at the last whole UTF-8 character that does.
void copyText(char* field, std::size_t cap, const unsigned char* text, std::size_t n);
void copyText(char* field, std::size_t cap, const ByteArray& text);
