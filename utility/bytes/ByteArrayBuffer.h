// SPDX-License-Identifier: Apache-2.0
// Utility layer: an output byte buffer whose capacity is fixed when it is
// made. Results that do not fit are refused, never truncated; the whole
// allocation is wiped on clear and destruction.
#pragma once

class ByteArray;

class ByteArrayBuffer {
public:
    /// Capacity of a buffer made without an explicit size.
    static constexpr unsigned int DEFAULT_CAPACITY = 5119;

    ByteArrayBuffer();
    /// A buffer for n bytes; n = 0 gives the default capacity.
    explicit ByteArrayBuffer(unsigned int n);
    ByteArrayBuffer(const ByteArrayBuffer& other);
    virtual ~ByteArrayBuffer();

    /// Copies only when the content fits; otherwise this stays as it was.
    ByteArrayBuffer& operator=(const ByteArrayBuffer& other);
    /// Copies only when the content fits; an empty array clears this.
    ByteArrayBuffer& operator=(const ByteArray& array);

    /// Appends n bytes; false, nothing done, for null, n = 0 or no room.
    virtual bool append(const unsigned char* data, unsigned int n);
    virtual bool append(const ByteArray& array);
    virtual unsigned char* data() const;
    virtual unsigned int length() const;
    virtual unsigned int capacity() const;

    void clear();
    ByteArray toByteArray() const;
    bool isEmpty() const { return length_ == 0; }
    /// Byte at index; throws the int 1 when index >= length, except that
    /// index 0 of an empty buffer reads the terminating zero byte.
    unsigned char operator[](unsigned int index) const;

private:
    void copyFrom(const unsigned char* data, unsigned int n);

    unsigned int length_;
    unsigned int allocation_;
    unsigned char* buffer_;
};
