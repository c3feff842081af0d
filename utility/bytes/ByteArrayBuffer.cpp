// SPDX-License-Identifier: Apache-2.0
#include "utility/bytes/ByteArrayBuffer.h"

#include <cstring>

#include "utility/bytes/ByteArray.h"
#include "utility/secure/secure_wipe.h"

ByteArrayBuffer::ByteArrayBuffer() : ByteArrayBuffer(0) {}

// The extra byte keeps a zero after full content. Both n = 0 and n = 0xFFFFFFFF fall back to
// DEFAULT_CAPACITY + 1 = 5120 bytes, since n + 1 would wrap to 0 for the latter. The trailing ()
// zero-fills the allocation.
ByteArrayBuffer::ByteArrayBuffer(unsigned int n)
    : length_(0),
      allocation_(n == 0 || n == 0xFFFFFFFFu ? DEFAULT_CAPACITY + 1 : n + 1),
      buffer_(new unsigned char[allocation_]())
{
}

ByteArrayBuffer::ByteArrayBuffer(const ByteArrayBuffer& other)
    : length_(other.length_), allocation_(other.allocation_),
      buffer_(new unsigned char[allocation_]())
{
    // Only length_ bytes are copied; the rest stays zero from the value-initialized allocation, so
    // the terminator survives.
    std::memcpy(buffer_, other.buffer_, length_);
}

ByteArrayBuffer::~ByteArrayBuffer()
{
    tok::secure_wipe(buffer_, allocation_);
    delete[] buffer_;
}

void ByteArrayBuffer::copyFrom(const unsigned char* data, unsigned int n)
{
    // The whole allocation is wiped first, so no byte of longer earlier content outlives the new
    // length. Callers have already checked that n <= capacity().
    tok::secure_wipe(buffer_, allocation_);
    if (n != 0) std::memcpy(buffer_, data, n);
    length_ = n;
}

ByteArrayBuffer& ByteArrayBuffer::operator=(const ByteArrayBuffer& other)
{
    if (&other != this && other.length_ <= capacity()) copyFrom(other.buffer_, other.length_);
    return *this;
}

ByteArrayBuffer& ByteArrayBuffer::operator=(const ByteArray& array)
{
    if (array.length() <= capacity()) copyFrom(array.data(), array.length());
    return *this;
}

bool ByteArrayBuffer::append(const unsigned char* data, unsigned int n)
{
    // The room is tested as capacity() - length_ so that length_ + n cannot overflow. Example:
    // capacity 10, length 8, n 3 leaves room 2, so the call is refused.
    if (data == nullptr || n == 0 || n > capacity() - length_) return false;
    std::memmove(buffer_ + length_, data, n);
    length_ += n;
    // memmove tolerates data pointing into this buffer; the tail from the new end to the
    // allocation end is then zeroed.
    std::memset(buffer_ + length_, 0, allocation_ - length_);
    return true;
}

bool ByteArrayBuffer::append(const ByteArray& array)
{
    return append(array.data(), array.length());
}

unsigned char* ByteArrayBuffer::data() const { return buffer_; }
unsigned int ByteArrayBuffer::length() const { return length_; }
unsigned int ByteArrayBuffer::capacity() const { return allocation_ - 1; }

void ByteArrayBuffer::clear()
{
    tok::secure_wipe(buffer_, allocation_);
    length_ = 0;
}

ByteArray ByteArrayBuffer::toByteArray() const { return ByteArray(buffer_, length_); }

unsigned char ByteArrayBuffer::operator[](unsigned int index) const
{
    // An empty buffer still accepts index 0, which reads the terminating zero.
    const bool valid = length_ == 0 ? index == 0 : index < length_;
    if (!valid) throw 1;
    return buffer_[index];
}
