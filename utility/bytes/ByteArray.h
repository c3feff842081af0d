// SPDX-License-Identifier: Apache-2.0
// Utility layer: the growable byte string that carries card commands and
// answers, keys, digests, certificates, names and texts through the system.
//
// The content is always followed by a zero byte, so a text can be handed on
// as a C string, and every buffer is wiped before it is released because the
// content is routinely a PIN or key material.
#pragma once

#include <cstdint>

class ByteArrayBuffer;

/// Never read by the library; kept as the documented upper size of texts.
constexpr unsigned int MAX_STRING_LENGTH = 102400;

class ByteArray {
public:
    /// Allocation of the default empty state (capacity 64).
    static constexpr unsigned int MIN_BUFFER_LENGTH = 65;
    /// Count meaning "up to the end" in sub/remove.
    static constexpr unsigned int npos = 0xFFFFFFFFu;
    /// Longest content an array can grow to: the doubled allocation
    /// 2 x length + 1 must still fit 32 bits. Callers' lengths above it are
    /// refused at the library boundaries.
    static constexpr unsigned int MAX_LENGTH = (npos - 1) / 2;
    /// Whether a caller's length (of any width) is one an array can hold.
    static constexpr bool canHold(unsigned long long n) { return n <= MAX_LENGTH; }

    ByteArray();
    ByteArray(const ByteArray& other);
    ByteArray(const unsigned char* data, unsigned int n);
    ByteArray(const char* text);  // NOLINT: implicit like a string literal
    ByteArray(unsigned char byte, unsigned int n);
    virtual ~ByteArray();

    ByteArray& operator=(const ByteArray& other);
    ByteArray& operator=(const char* text);
    ByteArray& operator=(const ByteArrayBuffer& buffer);

    virtual bool append(const unsigned char* data, unsigned int n);
    virtual bool append(const char* text);
    virtual bool append(const ByteArray& other);
    virtual bool append(unsigned char byte);
    virtual bool insert(unsigned int pos, unsigned char byte);
    virtual bool insert(unsigned int pos, const ByteArray& other);
    bool insert(unsigned int pos, const char* text);

    /// Byte at index; throws the int 1 when index >= length, except that
    /// index 0 of an empty array reads the terminating zero byte.
    virtual unsigned char at(unsigned int index) const;
    /// Writes a content byte; false when index >= length.
    virtual bool setAt(unsigned int index, unsigned char byte);
    unsigned char operator[](unsigned int index) const { return at(index); }

    virtual ByteArray& fromNumber(int value, unsigned int base);
    virtual int toNumber() const;
    virtual ByteArray& fromDouble(double value, unsigned char decimals);
    virtual double toDouble() const;
    virtual ByteArray byteToString() const;
    virtual ByteArray stringToByte() const;

    virtual int indexOf(unsigned char byte, unsigned int from) const;
    virtual int indexOf(const ByteArray& needle, unsigned int from) const;
    virtual int lastIndexOf(unsigned char byte) const;
    virtual int lastIndexOf(const ByteArray& needle) const;

    /// Takes ownership of a buffer allocated with new[] holding n bytes.
    virtual bool attach(unsigned char* buffer, unsigned int n);
    virtual void clear();
    /// Ensures room for n content bytes; the length is unchanged.
    virtual bool resize(unsigned int n);
    virtual ByteArray toUpper() const;
    virtual ByteArray toLower() const;
    virtual bool isEmpty() const;
    virtual bool remove(unsigned int pos, unsigned int n);
    virtual ByteArray& replace(unsigned int pos, unsigned int n, const ByteArray& with);
    virtual ByteArray& replace(const ByteArray& from, const ByteArray& to);
    virtual ByteArray sub(unsigned int pos, unsigned int n) const;
    virtual ByteArray left(unsigned int n) const;
    virtual ByteArray right(unsigned int n) const;
    virtual bool startsWith(const ByteArray& prefix) const;
    virtual bool endsWith(const ByteArray& suffix) const;
    virtual ByteArray& reverse();
    virtual unsigned int capacity() const;
    virtual int statistics(char byte) const;
    virtual int count(char byte) const;
    virtual int count(const ByteArray& key) const;
    virtual unsigned char* data() const;
    virtual unsigned int length() const;
    virtual ByteArray& trim();
    virtual ByteArray& trimLeft();
    virtual ByteArray& trimRight();
    /// Replaces the buffer by a zeroed one of n + 1 bytes keeping up to n
    /// content bytes; false for n = 0 or a size that cannot be represented.
    virtual bool resizeBuffer(unsigned int n);

    ByteArray operator+(const ByteArray& other) const;
    ByteArray operator+(const char* text) const;
    ByteArray& operator+=(const ByteArray& other);
    ByteArray& operator+=(const char* text);

    bool operator==(const ByteArray& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const ByteArray& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    /// Shorter arrays order first; equal lengths compare bytewise.
    bool operator<(const ByteArray& other) const;

private:
    void init();
    void release();
    bool ownsRange(const unsigned char* p) const;
    static void replaceInStr_(unsigned char* buf, unsigned int len, unsigned int pos,
                              unsigned int n, const unsigned char* with, unsigned int withLen);

    unsigned int length_;
    unsigned int allocation_;
    unsigned char* buffer_;
};

ByteArray operator+(const char* text, const ByteArray& array);
