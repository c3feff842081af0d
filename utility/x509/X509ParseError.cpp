// SPDX-License-Identifier: Apache-2.0
// Texts of the certificate reader's failure codes, GBK-encoded as the rest
// of the product's Chinese texts are.
#include "utility/x509/X509ParseError.h"

namespace {

// Pairs a failure code with its text for the lookup in getErrorDesc.
struct CodeText {
    long code;
    const char* text;
};

const char kUnknown[] = "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3";  // unknown error

// The literals are split before "DER" because a hex escape takes every hex digit after it, and D
// and E would join the escape before them. INVALID_PARAMETER has no entry, so it gets the generic
// text.
const CodeText kTexts[] = {
    {OPEN_CERT_FILE_FAIL, "\xB4\xF2\xBF\xAA\xD6\xA4\xCA\xE9\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC"},
    {HOST_NO_MEMORY, "\xB7\xD6\xC5\xE4\xC4\xDA\xB4\xE6\xCA\xA7\xB0\xDC"},
    {INVALID_X509_CERT,
     "\xB2\xBB\xCA\xC7\xD3\xD0\xD0\xA7\xB5\xC4"
     "X509\xD6\xA4\xCA\xE9\xB8\xF1\xCA\xBD"},
    {INVALID_DER_DATA,
     "\xCE\xDE\xD0\xA7\xB5\xC4"
     "DER\xB1\xE0\xC2\xEB"},
    {INVALID_ALGO_INDE_DER,
     "\xCE\xDE\xD0\xA7\xB5\xC4\xCB\xE3\xB7\xA8\xB1\xEA\xCA\xB6\xB7\xFB"
     "DER\xB1\xE0\xC2\xEB"},
    {INVALID_SIGNATURE_DER,
     "\xCE\xDE\xD0\xA7\xB5\xC4\xC7\xA9\xC3\xFB\xD6\xB5"
     "DER\xB1\xE0\xC2\xEB"},
    {EMPTY_TBS_CERT_BODY, "\xD6\xA4\xCA\xE9\xD6\xF7\xCC\xE5\xB2\xBF\xB7\xD6\xCE\xAA\xBF\xD5"},
    {INVALID_VALIDATE,
     "\xCE\xDE\xD0\xA7\xB5\xC4\xD6\xA4\xCA\xE9\xD3\xD0\xD0\xA7\xC6\xDA\xC3\xE8\xCA\xF6\xD7\xD6"
     "\xB7\xFB\xB4\xAE"},
};

}  // namespace

bool X509ParseError::getErrorDesc(unsigned int code, ByteArray& out)
{
    // A linear search in which the first entry whose code matches wins.
    for (const CodeText& t : kTexts) {
        if (t.code == long(code)) {
            out.append(t.text);
            return true;
        }
    }
    out.append(kUnknown);
    return false;
}

void X509ParseError::setError(long code)
{
    // The text is appended with no separator, so messages_ grows with each call; the base class
    // records the code afterwards.
    getErrorDesc(static_cast<unsigned int>(code), messages_);
    ErrorBase::setError(code);
}

void X509ParseError::setError(long code, const char*, long)
{
    // This overload only appends the text: file and line are ignored and the base class is not
    // given the code.
    getErrorDesc(static_cast<unsigned int>(code), messages_);
}

const char* X509ParseError::getErrorMsg() const
{
    return reinterpret_cast<const char*>(errorMsg_.data());
}
