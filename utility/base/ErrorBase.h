// SPDX-License-Identifier: Apache-2.0
// Utility layer: the abstract error record that parser errors derive from.
// The token library's own result type (UKeyError) is separate.
#pragma once

class ErrorBase {
public:
    static constexpr unsigned int FILE_NAME_SIZE = 260;

    ErrorBase();
    ErrorBase(const ErrorBase&) = default;
    ErrorBase& operator=(const ErrorBase&) = default;
    virtual ~ErrorBase();

    /// Stores the code and forgets any recorded source position.
    virtual void setError(long code);
    /// Records nothing here; derived classes that track positions override it.
    virtual void setError(long code, const char* file, long line);
    virtual const char* getErrorMsg() const = 0;

    long getErrorCode() const { return code_; }
    long getErrorLine() const { return line_; }
    const char* getErrorFile() const { return file_; }
    ErrorBase& operator=(long code);

protected:
    long code_;
    long line_;
    char file_[FILE_NAME_SIZE];
};
