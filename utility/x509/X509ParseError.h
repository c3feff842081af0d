// SPDX-License-Identifier: Apache-2.0
// Utility layer: failure record of the certificate reader. Every reported
// code appends its text (GBK) to a running message list.
#pragma once

#include "utility/base/ErrorBase.h"
#include "utility/bytes/ByteArray.h"

enum X509ParseCode : long {
    OPEN_CERT_FILE_FAIL = 0x1001,
    HOST_NO_MEMORY = 0x1002,
    INVALID_PARAMETER = 0x1003,
    INVALID_X509_CERT = 0x1004,
    INVALID_DER_DATA = 0x1005,
    INVALID_ALGO_INDE_DER = 0x1006,
    INVALID_SIGNATURE_DER = 0x1007,
    EMPTY_TBS_CERT_BODY = 0x1008,
    INVALID_VALIDATE = 0x1009,
};

class X509ParseError : public ErrorBase {
public:
    void setError(long code) override;
    void setError(long code, const char* file, long line) override;
    /// Always empty: the texts go to messages().
    const char* getErrorMsg() const override;

    /// Appends the text of a code; false (and the generic text) for a code
    /// without a text of its own.
    static bool getErrorDesc(unsigned int code, ByteArray& out);
    /// The texts of every code reported, in order.
    const ByteArray& messages() const { return messages_; }

private:
    ByteArray messages_;
    ByteArray errorMsg_;
};
