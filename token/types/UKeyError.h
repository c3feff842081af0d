// SPDX-License-Identifier: Apache-2.0
// Token layer: the result of every token operation: a code (TokenResult.h)
// and the card status word or lower-layer result behind it.
#pragma once

class [[nodiscard]] UKeyError {
public:
    UKeyError() : _code(0), _sw(0) {}
    UKeyError(int code) : _code(code), _sw(0) {}  // NOLINT: results convert from codes
    UKeyError(int code, int sw) : _code(code), _sw(sw) {}
    UKeyError(const UKeyError&) = default;
    UKeyError& operator=(const UKeyError&) = default;

    /// Sets the code and forgets the status word.
    UKeyError& operator=(int code)
    {
        _code = code;
        _sw = 0;
        return *this;
    }

    bool operator==(int code) const { return _code == code; }
    bool operator!=(int code) const { return _code != code; }

    int code() const { return _code; }
    int sw() const { return _sw; }

    int _code;
    int _sw;
};
