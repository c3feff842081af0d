// SPDX-License-Identifier: Apache-2.0
#include "utility/base/ErrorBase.h"

#include <cstring>

// file_ starts as all zeros, so getErrorFile gives an empty string before any error is set.
ErrorBase::ErrorBase() : code_(0), line_(0), file_{} {}

ErrorBase::~ErrorBase() = default;

void ErrorBase::setError(long code)
{
    code_ = code;
    line_ = 0;
    std::memset(file_, 0, sizeof file_);
}

void ErrorBase::setError(long, const char*, long) {}

// This goes through the virtual setError(long), so a derived override runs here too.
ErrorBase& ErrorBase::operator=(long code)
{
    setError(code);
    return *this;
}
