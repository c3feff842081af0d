// SPDX-License-Identifier: Apache-2.0
// SKF objects: recognition of transaction data for the extended signing
// calls: an XML document ("<?xml", root SignData with TradeType, Timestamp
// and Fields) or a list of fields joined by "~|~". The token shows such
// data and signs only after the user confirms it on its button.
#include <iconv.h>

#include <cstring>
#include <vector>

#include <tinyxml.h>

#include "skf/objects/CDeviceObj.h"
#include "skf/objects/SkfCommon.h"

namespace {

constexpr char kXmlStart[] = "<?xml";
// The parser steps over a multi-byte UTF-8 sequence by the length its lead
// byte announces, also when the text ends inside it; zero bytes after the
// terminator keep such a step inside the buffer.
constexpr std::size_t kParserSlack = 8;
constexpr char kFieldSeparator[] = "~|~";

// The document's shape: root SignData with TradeType, Timestamp and Fields,
// and nothing but elements inside Fields.
bool wellShaped(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "SignData") != 0) return false;
    const TiXmlElement* fields = root->FirstChildElement("Fields");
    if (root->FirstChildElement("TradeType") == nullptr ||
        root->FirstChildElement("Timestamp") == nullptr || fields == nullptr)
        return false;
    for (const TiXmlNode* n = fields->FirstChild(); n != nullptr; n = n->NextSibling())
        if (n->Type() != TiXmlNode::TINYXML_ELEMENT) return false;
    return true;
}

bool parses(TiXmlDocument& doc, const char* text)
{
    doc.Parse(text, nullptr, TIXML_ENCODING_UTF8);
    return !doc.Error();
}

}  // namespace

bool CDeviceObj::isTradeData(const unsigned char* data, unsigned int len)
{
    return data != nullptr && len >= sizeof kXmlStart - 1 &&
           std::memcmp(data, kXmlStart, sizeof kXmlStart - 1) == 0;
}

bool CDeviceObj::isTradeAlgo(unsigned int alg)
{
    return alg == SGD_SM3 || alg == SGD_SHA1 || alg == SGD_SHA256;
}

bool CDeviceObj::utf8_to_gbk(char* in, char* out, std::size_t outCapacity)
{
    if (in == nullptr || out == nullptr || outCapacity == 0) return false;
    out[0] = 0;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* src = in;
    std::size_t srcLeft = std::strlen(in);
    char* dst = out;
    std::size_t dstLeft = outCapacity - 1;  // room for the terminator
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    *dst = 0;
    iconv_close(cd);
    return rc != static_cast<std::size_t>(-1);
}

bool CDeviceObj::isXmlFormat(const char* data, unsigned int len, ByteArray&, bool& utf8)
{
    utf8 = true;
    // The caller's bytes as a text of their own, terminated.
    std::vector<char> text(data, data + len);
    text.resize(text.size() + 1 + kParserSlack, 0);
    TiXmlDocument doc;
    if (!parses(doc, text.data())) {
        const std::size_t room = 2 * static_cast<std::size_t>(len) + 1;
        std::vector<char> gbk(room + kParserSlack, 0);
        (void)utf8_to_gbk(text.data(), gbk.data(), room);  // whatever converted is used
        doc.Clear();
        if (!parses(doc, gbk.data())) return true;
        utf8 = false;
    }
    return !wellShaped(doc);
}

bool CDeviceObj::isOldFormat(const char* data, unsigned int len, ByteArray&, bool&)
{
    const unsigned int sepLen = sizeof kFieldSeparator - 1;
    bool found = false;
    unsigned int pos = 0;
    while (len >= sepLen && pos <= len - sepLen) {
        unsigned int at = pos;
        while (at <= len - sepLen && std::memcmp(data + at, kFieldSeparator, sepLen) != 0) ++at;
        if (at > len - sepLen) break;        // no further separator
        if (at == pos) return false;         // an empty field
        found = true;
        pos = at + sepLen;
    }
    return found;
}

int CDeviceObj::isSignFormat(unsigned int alg, const unsigned char* data, unsigned int len,
                             ByteArray& text, bool& utf8)
{
    if (data == nullptr) return 0;
    const char* chars = reinterpret_cast<const char*>(data);
    if (isTradeData(data, len)) {
        if (isXmlFormat(chars, len, text, utf8)) return -1;
    } else if (!isOldFormat(chars, len, text, utf8)) {
        return 0;
    }
    return isTradeAlgo(alg) ? 1 : -1;
}
