// SPDX-License-Identifier: Apache-2.0
#include "utility/bytes/ByteArray.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utility/bytes/ByteArrayBuffer.h"
#include "utility/secure/secure_wipe.h"

namespace {

// These tests ignore the locale. A blank is a space or any of 0x09 to 0x0D (tab, line feed,
// vertical tab, form feed, carriage return).
bool eapIsBlank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool eapIsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool eapIsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
unsigned char eapToUpper(unsigned char c) { return eapIsLower(c) ? c - 'a' + 'A' : c; }
unsigned char eapToLower(unsigned char c) { return eapIsUpper(c) ? c - 'A' + 'a' : c; }

// Value of a hexadecimal digit, 255 for any other character.
unsigned char eapToByte(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 255;
}

// The empty parentheses value-initialise, so every new buffer starts as all zeros.
unsigned char* newZeroed(std::size_t n) { return new unsigned char[n](); }

// The bytes are wiped before they are freed, so released memory keeps no content.
void wipeAndDelete(unsigned char* p, std::size_t n)
{
    tok::secure_wipe(p, n);
    delete[] p;
}

}  // namespace

// ---- construction and assignment --------------------------------------------

void ByteArray::init()
{
    length_ = 0;
    // An empty array still owns a zeroed buffer of MIN_BUFFER_LENGTH bytes.
    allocation_ = MIN_BUFFER_LENGTH;
    buffer_ = newZeroed(allocation_);
}

void ByteArray::release()
{
    // The whole allocation is wiped, not just length_ bytes, since bytes past the end may be left
    // over from earlier content.
    wipeAndDelete(buffer_, allocation_);
    buffer_ = nullptr;
    length_ = 0;
    allocation_ = 0;
}

ByteArray::ByteArray() { init(); }

ByteArray::ByteArray(const ByteArray& other)
{
    if (other.length_ == 0) {
        init();
        return;
    }
    length_ = other.length_;
    // One byte more than the content keeps a zero after it, so data() can be read as a C string.
    allocation_ = other.length_ + 1;
    buffer_ = newZeroed(allocation_);
    std::memcpy(buffer_, other.buffer_, length_);
}

ByteArray::ByteArray(const unsigned char* data, unsigned int n)
{
    // npos is refused as a length, since an allocation of n + 1 would wrap to zero.
    if (data == nullptr || n == 0 || n == npos) {
        init();
        return;
    }
    length_ = n;
    allocation_ = n + 1;
    buffer_ = newZeroed(allocation_);
    std::memcpy(buffer_, data, n);
}

ByteArray::ByteArray(const char* text)
{
    std::size_t n = text ? std::strlen(text) : 0;
    // A string of npos bytes or more cannot be held in unsigned lengths, so it gives an empty
    // array.
    if (text == nullptr || n >= npos) {
        init();
        return;
    }
    length_ = static_cast<unsigned int>(n);
    allocation_ = length_ + 1;
    buffer_ = newZeroed(allocation_);
    std::memcpy(buffer_, text, n);
}

ByteArray::ByteArray(unsigned char byte, unsigned int n)
{
    if (n == 0 || n == npos) {
        init();
        return;
    }
    length_ = n;
    allocation_ = n + 1;
    buffer_ = newZeroed(allocation_);
    std::memset(buffer_, byte, n);
}

ByteArray::~ByteArray() { release(); }

ByteArray& ByteArray::operator=(const ByteArray& other)
{
    if (&other == this) return *this;
    if (other.length_ == 0) {
        clear();
        return *this;
    }
    // When there is too little room, the old buffer is wiped and freed and one of at least
    // other.length_ + 1 bytes is made. Otherwise the whole old buffer is wiped, so no tail of
    // earlier content stays past the new length.
    if (capacity() < other.length_) {
        wipeAndDelete(buffer_, allocation_);
        allocation_ = std::max(other.allocation_, other.length_ + 1);
        buffer_ = newZeroed(allocation_);
    } else {
        tok::secure_wipe(buffer_, allocation_);
    }
    std::memcpy(buffer_, other.buffer_, other.length_);
    length_ = other.length_;
    return *this;
}

ByteArray& ByteArray::operator=(const char* text)
{
    // Text inside our own buffer would be wiped by clear() before it was read, so it is copied out
    // first.
    if (text != nullptr && ownsRange(reinterpret_cast<const unsigned char*>(text))) {
        ByteArray copy(text);
        return *this = copy;
    }
    clear();
    append(text);
    return *this;
}

ByteArray& ByteArray::operator=(const ByteArrayBuffer& buffer)
{
    return *this = buffer.toByteArray();
}

// ---- growth and appending ---------------------------------------------------

bool ByteArray::ownsRange(const unsigned char* p) const
{
    auto addr = reinterpret_cast<std::uintptr_t>(p);
    auto base = reinterpret_cast<std::uintptr_t>(buffer_);
    // The range covers the whole allocation, including the terminator and the unused tail.
    return addr >= base && addr < base + allocation_;
}

bool ByteArray::resizeBuffer(unsigned int n)
{
    if (n == 0 || n == npos) return false;
    // The new buffer holds n bytes plus the terminator, and content beyond n is dropped. The old
    // buffer is then wiped and freed.
    unsigned char* fresh = newZeroed(std::size_t(n) + 1);
    unsigned int keep = std::min(length_, n);
    std::memcpy(fresh, buffer_, keep);
    wipeAndDelete(buffer_, allocation_);
    buffer_ = fresh;
    allocation_ = n + 1;
    length_ = keep;
    return true;
}

bool ByteArray::resize(unsigned int n)
{
    // This only grows; a smaller n leaves both buffer and content as they are.
    return capacity() < n ? resizeBuffer(n) : true;
}

bool ByteArray::append(const unsigned char* data, unsigned int n)
{
    if (data == nullptr || n == 0 || allocation_ <= length_) return false;
    // Summed in 64 bits, so a huge n cannot wrap the total to below MAX_LENGTH.
    if (std::uint64_t(length_) + n > MAX_LENGTH) return false;

    // The source may lie inside our own buffer (self-append): keep its offset
    // so it survives a regrowth.
    const bool own = ownsRange(data);
    const std::size_t offset = own ? std::size_t(data - buffer_) : 0;
    // Growth doubles the needed total. With allocation 16, length 12 and n 8, only 3 bytes are
    // free, so the buffer becomes 41 bytes (40 plus the terminator).
    if (allocation_ - length_ - 1 < n) {
        if (!resizeBuffer(2 * (length_ + n))) return false;
        if (own) data = buffer_ + offset;
    }
    // memmove is used because a source in our own buffer may overlap the destination.
    std::memmove(buffer_ + length_, data, n);
    length_ += n;
    // Everything after the new content is zeroed, the terminator included.
    std::memset(buffer_ + length_, 0, allocation_ - length_);
    return true;
}

bool ByteArray::append(const char* text)
{
    if (text == nullptr) return false;
    std::size_t n = std::strlen(text);
    // An empty string counts as success here, while the pointer form refuses an n of 0.
    if (n == 0) return true;
    if (n >= npos) return false;
    return append(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(n));
}

bool ByteArray::append(const ByteArray& other)
{
    if (other.isEmpty()) return true;
    return append(other.data(), other.length());
}

bool ByteArray::append(unsigned char byte) { return append(&byte, 1); }

bool ByteArray::insert(unsigned int pos, unsigned char byte)
{
    // Both single-value forms go through a temporary, so the ByteArray version does every check.
    return insert(pos, ByteArray(&byte, 1));
}

bool ByteArray::insert(unsigned int pos, const char* text)
{
    return insert(pos, ByteArray(text));
}

bool ByteArray::insert(unsigned int pos, const ByteArray& other)
{
    // Nothing to insert counts as failure; a position at or past the end appends instead.
    if (other.isEmpty()) return false;
    if (pos >= length_) return append(other);
    // Inserting an array into itself works on a copy, since the shift below would move the bytes
    // being inserted.
    if (&other == this) {
        ByteArray copy(other);
        return insert(pos, copy);
    }
    const unsigned int n = other.length();
    if (std::uint64_t(length_) + n > MAX_LENGTH) return false;
    if (allocation_ - length_ - 1 < n && !resizeBuffer(2 * (length_ + n))) return false;
    // For "abef" with "cd" at 2, "ef" moves two places right and "cd" is copied in, giving
    // "abcdef".
    std::memmove(buffer_ + pos + n, buffer_ + pos, length_ - pos);
    std::memcpy(buffer_ + pos, other.data(), n);
    length_ += n;
    buffer_[length_] = 0;
    return true;
}

// ---- element access ---------------------------------------------------------

unsigned char ByteArray::at(unsigned int index) const
{
    // An empty array accepts index 0 and returns its first buffer byte. Any other index outside
    // the content throws the int 1.
    const bool valid = length_ == 0 ? index == 0 : index < length_;
    if (!valid) throw 1;
    return buffer_[index];
}

bool ByteArray::setAt(unsigned int index, unsigned char byte)
{
    if (index >= length_) return false;
    buffer_[index] = byte;
    return true;
}

unsigned char* ByteArray::data() const { return buffer_; }
unsigned int ByteArray::length() const { return length_; }
// One byte of the allocation is always kept for the terminator.
unsigned int ByteArray::capacity() const { return allocation_ - 1; }
bool ByteArray::isEmpty() const { return length_ == 0; }

// ---- conversions ------------------------------------------------------------

ByteArray& ByteArray::fromNumber(int value, unsigned int base)
{
    if (!isEmpty()) clear();
    if (base < 2 || base > 16) return *this;
    static const char digits[] = "0123456789abcdef";
    // A negative value is taken as its unsigned bit pattern, so -1 in base 16 gives "ffffffff"
    // with a 32-bit unsigned int.
    unsigned int v = static_cast<unsigned int>(value);
    do {
        append(static_cast<unsigned char>(digits[v % base]));
        v /= base;
    } while (v != 0);
    // Digits come least significant first: 10 in base 2 appends 0, 1, 0, 1, which reverses to
    // "1010".
    return reverse();
}

// This relies on the terminating zero; text that is not a number gives 0.
int ByteArray::toNumber() const { return std::atoi(reinterpret_cast<const char*>(buffer_)); }

ByteArray& ByteArray::fromDouble(double value, unsigned char decimals)
{
    // Size the scratch area from the formatted length itself, so no value
    // can overflow it.
    int n = std::snprintf(nullptr, 0, "%.*f", int(decimals), value);
    clear();
    if (n <= 0) return *this;
    // For 3.14159 with 2 decimals the measured length is 4, so scratch holds 5 bytes with its zero
    // and the result is "3.14".
    std::vector<char> scratch(std::size_t(n) + 1);
    std::snprintf(scratch.data(), scratch.size(), "%.*f", int(decimals), value);
    append(scratch.data());
    return *this;
}

double ByteArray::toDouble() const { return std::atof(reinterpret_cast<const char*>(buffer_)); }

ByteArray ByteArray::byteToString() const
{
    static const char hex[] = "0123456789abcdef";
    ByteArray out;
    if (isEmpty()) return out;
    // Each byte becomes two characters, so longer content could not fit and gives an empty result.
    if (length_ > MAX_LENGTH / 2) return out;
    // Room is reserved up front so the appends below never regrow: {0xAB, 0x01} becomes "ab01".
    out.resize(2 * length_);
    for (unsigned int i = 0; i < length_; ++i) {
        unsigned char pair[2] = {static_cast<unsigned char>(hex[buffer_[i] >> 4]),
                                 static_cast<unsigned char>(hex[buffer_[i] & 0x0F])};
        out.append(pair, 2);
    }
    return out;
}

ByteArray ByteArray::stringToByte() const
{
    ByteArray out;
    // An odd length or any non-hex character gives an empty result, never a partial one. "0aFF"
    // gives 0x0A 0xFF.
    if (length_ % 2 != 0) return out;
    for (unsigned int i = 0; i < length_; i += 2) {
        unsigned char hi = eapToByte(buffer_[i]);
        unsigned char lo = eapToByte(buffer_[i + 1]);
        if (hi == 255 || lo == 255) return ByteArray();
        out.append(static_cast<unsigned char>((hi << 4) | lo));
    }
    return out;
}

// ---- search -----------------------------------------------------------------

int ByteArray::indexOf(unsigned char byte, unsigned int from) const
{
    if (from >= length_) return -1;
    const void* hit = std::memchr(buffer_ + from, byte, length_ - from);
    return hit ? int(static_cast<const unsigned char*>(hit) - buffer_) : -1;
}

int ByteArray::indexOf(const ByteArray& needle, unsigned int from) const
{
    const unsigned int n = needle.length();
    // A from past the last possible start returns -1. The test for a needle longer than the
    // content comes first, so length_ - n cannot wrap.
    if (isEmpty() || n == 0 || n > length_ || from > length_ - n) return -1;
    const unsigned char* p = needle.data();
    for (unsigned int pos = from; pos <= length_ - n; ++pos) {
        // Testing the first byte before memcmp skips the full comparison at most positions.
        if (buffer_[pos] == p[0] && std::memcmp(buffer_ + pos, p, n) == 0) return int(pos);
    }
    return -1;
}

int ByteArray::lastIndexOf(unsigned char byte) const
{
    for (unsigned int i = length_; i > 0; --i) {
        if (buffer_[i - 1] == byte) return int(i - 1);
    }
    return -1;
}

int ByteArray::lastIndexOf(const ByteArray& needle) const
{
    const unsigned int n = needle.length();
    if (isEmpty() || n == 0 || n > length_) return -1;
    // pos runs one above the start it tests, so the loop ends at 0 without wrapping.
    for (unsigned int pos = length_ - n + 1; pos > 0; --pos) {
        if (std::memcmp(buffer_ + pos - 1, needle.data(), n) == 0) return int(pos - 1);
    }
    return -1;
}

int ByteArray::count(char byte) const
{
    return int(std::count(buffer_, buffer_ + length_, static_cast<unsigned char>(byte)));
}

int ByteArray::statistics(char byte) const { return count(byte); }

int ByteArray::count(const ByteArray& key) const
{
    const unsigned int n = key.length();
    if (n == 0 || n > length_) return 0;
    int found = 0;
    // Matches do not overlap, since the next search starts after the match: "aaaa" holds "aa"
    // twice.
    for (int pos = indexOf(key, 0); pos >= 0; pos = indexOf(key, unsigned(pos) + n)) ++found;
    return found;
}

bool ByteArray::startsWith(const ByteArray& prefix) const
{
    const unsigned int n = prefix.length();
    // An empty prefix never matches, and neither does an empty suffix below.
    return n != 0 && n <= length_ && std::memcmp(buffer_, prefix.data(), n) == 0;
}

bool ByteArray::endsWith(const ByteArray& suffix) const
{
    const unsigned int n = suffix.length();
    return n != 0 && n <= length_ && std::memcmp(buffer_ + length_ - n, suffix.data(), n) == 0;
}

// ---- ownership and editing --------------------------------------------------

bool ByteArray::attach(unsigned char* buffer, unsigned int n)
{
    // buffer is taken over and released with delete[], so it must come from new[] and hold at
    // least n bytes. A pointer into our own buffer is refused.
    if (buffer == nullptr || n == 0 || n == npos || ownsRange(buffer)) return false;
    // Copy into a buffer with room for the terminating zero, so the content
    // stays usable as a C string, and wipe both released buffers.
    unsigned char* fresh = newZeroed(std::size_t(n) + 1);
    std::memcpy(fresh, buffer, n);
    wipeAndDelete(buffer, n);
    wipeAndDelete(buffer_, allocation_);
    buffer_ = fresh;
    length_ = n;
    allocation_ = n + 1;
    return true;
}

void ByteArray::clear()
{
    // Only the content is wiped; the allocation is kept for reuse.
    tok::secure_wipe(buffer_, length_);
    length_ = 0;
}

bool ByteArray::remove(unsigned int pos, unsigned int n)
{
    // npos truncates at pos, and a pos equal to the length is allowed here.
    if (n == npos) {
        if (pos > length_) return false;
        tok::secure_wipe(buffer_ + pos, length_ - pos);
        length_ = pos;
        return true;
    }
    if (length_ == 0) return pos == 0;
    if (pos >= length_) return false;
    // n is clamped to what remains after pos.
    n = std::min(n, length_ - pos);
    // For "abcdef" with pos 1 and n 2, "def" moves down to give "adef", and then the 2 freed bytes
    // at the end are wiped.
    if (pos + n < length_) std::memmove(buffer_ + pos, buffer_ + pos + n, length_ - pos - n);
    tok::secure_wipe(buffer_ + length_ - n, n);
    length_ -= n;
    return true;
}

// buf must hold len - n + withLen + 1 bytes. The tail is moved first, then with is copied in, and
// a zero is written after the result.
void ByteArray::replaceInStr_(unsigned char* buf, unsigned int len, unsigned int pos,
                              unsigned int n, const unsigned char* with, unsigned int withLen)
{
    std::memmove(buf + pos + withLen, buf + pos + n, len - pos - n);
    if (withLen != 0) std::memcpy(buf + pos, with, withLen);
    buf[len - n + withLen] = 0;
}

ByteArray& ByteArray::replace(unsigned int pos, unsigned int n, const ByteArray& with)
{
    // An n of 0, or a range past the end, leaves the array unchanged.
    if (n == 0 || pos > length_ || n > length_ - pos) return *this;
    if (&with == this) {
        ByteArray copy(with);
        return replace(pos, n, copy);
    }
    const std::uint64_t newLength = std::uint64_t(length_) - n + with.length();
    if (newLength > MAX_LENGTH) return *this;
    // The buffer grows first when needed, so replaceInStr_ has room for a longer result.
    if (!resize(unsigned(newLength))) return *this;
    const unsigned int oldLength = length_;
    replaceInStr_(buffer_, length_, pos, n, with.data(), with.length());
    length_ = unsigned(newLength);
    // Shrinking leaves old bytes past the new terminator, and they are wiped. Replacing 3 bytes at
    // 1 of "abcdef" with "X" gives "aXef" and wipes the two bytes after its zero.
    if (oldLength > length_) tok::secure_wipe(buffer_ + length_ + 1, oldLength - length_);
    return *this;
}

ByteArray& ByteArray::replace(const ByteArray& from, const ByteArray& to)
{
    const int matches = count(from);
    if (matches == 0) return *this;
    // Copies are taken because from or to may be this array, which clear() below wipes.
    const ByteArray source(*this), needle(from), with(to);
    // The total is worked out in 64 bits: "a-b-c" with "-" replaced by "::" gives 5 + (2 - 1) × 2
    // = 7, that is "a::b::c".
    const std::int64_t grown = std::int64_t(source.length()) +
        (std::int64_t(with.length()) - std::int64_t(needle.length())) * matches;
    if (grown > std::int64_t(MAX_LENGTH)) return *this;
    clear();
    if (grown > 0) resize(unsigned(grown));
    unsigned int done = 0;
    // Each step copies the bytes before the match, then the replacement, and resumes just after
    // the match.
    for (int pos = source.indexOf(needle, 0); pos >= 0;
         pos = source.indexOf(needle, done)) {
        if (unsigned(pos) > done) append(source.data() + done, unsigned(pos) - done);
        append(with);
        done = unsigned(pos) + needle.length();
    }
    if (done < source.length()) append(source.data() + done, source.length() - done);
    return *this;
}

ByteArray ByteArray::sub(unsigned int pos, unsigned int n) const
{
    if ((length_ > 0 && pos >= length_) || (length_ == 0 && pos > 0)) return ByteArray();
    // An n of npos, or a range ending exactly at the end, takes the rest.
    if (n == npos || std::uint64_t(pos) + n == length_)
        return ByteArray(buffer_ + pos, length_ - pos);
    // A longer n is not clamped: "abcdef" from 4 for 5 bytes gives an empty array, while from 2
    // for 3 gives "cde".
    if (n > length_ - pos) return ByteArray();
    return ByteArray(buffer_ + pos, n);
}

ByteArray ByteArray::left(unsigned int n) const { return sub(0, n); }

ByteArray ByteArray::right(unsigned int n) const
{
    // An n at or above the length returns a copy of the whole array.
    if (n >= length_) return *this;
    return sub(length_ - n, n);
}

ByteArray& ByteArray::reverse()
{
    std::reverse(buffer_, buffer_ + length_);
    return *this;
}

ByteArray ByteArray::toUpper() const
{
    ByteArray out(*this);
    // Only ASCII letters change; every other byte is copied as it is.
    for (unsigned int i = 0; i < out.length_; ++i) out.buffer_[i] = eapToUpper(out.buffer_[i]);
    return out;
}

ByteArray ByteArray::toLower() const
{
    ByteArray out(*this);
    for (unsigned int i = 0; i < out.length_; ++i) out.buffer_[i] = eapToLower(out.buffer_[i]);
    return out;
}

ByteArray& ByteArray::trimLeft()
{
    unsigned int skip = 0;
    while (skip + 1 < length_ && eapIsBlank(buffer_[skip])) ++skip;
    if (skip != 0) remove(0, skip);
    return *this;
}

ByteArray& ByteArray::trimRight()
{
    unsigned int keep = length_;
    while (keep > 0 && eapIsBlank(buffer_[keep - 1])) --keep;
    if (keep != length_) remove(keep, npos);
    return *this;
}

ByteArray& ByteArray::trim()
{
    trimRight();
    return trimLeft();
}

// ---- operators --------------------------------------------------------------

ByteArray ByteArray::operator+(const ByteArray& other) const
{
    ByteArray out(*this);
    out.append(other);
    return out;
}

ByteArray ByteArray::operator+(const char* text) const
{
    ByteArray out(*this);
    if (text != nullptr) out.append(text);
    return out;
}

ByteArray operator+(const char* text, const ByteArray& array)
{
    // A null text gives an empty start, so the result is a copy of array.
    ByteArray out(text);
    out.append(array);
    return out;
}

ByteArray& ByteArray::operator+=(const ByteArray& other)
{
    append(other);
    return *this;
}

ByteArray& ByteArray::operator+=(const char* text)
{
    if (text != nullptr) append(text);
    return *this;
}

bool ByteArray::operator==(const ByteArray& other) const
{
    // The same object is equal without any comparison.
    if (&other == this) return true;
    return length_ == other.length_ && std::memcmp(buffer_, other.buffer_, length_) == 0;
}

bool ByteArray::operator==(const char* text) const
{
    if (text == nullptr) return false;
    return std::strlen(text) == length_ && std::memcmp(buffer_, text, length_) == 0;
}

bool ByteArray::operator<(const ByteArray& other) const
{
    // Length decides first, so "zz" sorts before "aaa"; bytes are compared only when lengths are
    // equal.
    if (length_ != other.length_) return length_ < other.length_;
    return std::memcmp(buffer_, other.buffer_, length_) < 0;
}
