// SPDX-License-Identifier: Apache-2.0
// Secure PIN entry, core: dialog key, character blocks and the edit rule.
#include "prompt/pinentry/KeptPin.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "utility/crypto/des/des.h"
#include "utility/secure/secure_wipe.h"

namespace tok::pinentry {

namespace {

// Each kept character takes one 8-byte block (the character in byte 0, zeros after), so a field's
// storage is capacity × 8 bytes and block i starts at i × 8.
constexpr unsigned kBlock = 8;
// applyEdit ignores new text longer than this and, when freezeAboveEight is set, any edit to a
// field that already keeps more than this.
constexpr unsigned kMaxShown = 8;  // longest text a field takes characters from

// getrandom may return fewer bytes than asked, so this loops until n bytes are filled; EINTR
// retries, and any other error gives false, which leaves the DialogKey invalid.
bool fillRandom(unsigned char* buf, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = getrandom(buf + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// True when the first n characters are all stars, meaning the kept part of the field's text is
// unchanged; the caller has already checked that text has at least n characters.
bool allStars(const std::string& text, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] != '*') return false;
    return true;
}

}  // namespace

// Members start in declaration order: key_ is zeroed first, then valid_ is set from filling it, so
// a failed generator leaves an invalid key.
DialogKey::DialogKey() : valid_(fillRandom(key_, sizeof key_)) {}

DialogKey::~DialogKey() { tok::secure_wipe(key_, sizeof key_); }

bool isVaildPin(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The trailing () zeroes the new block storage, so unused slots start empty.
KeptPin::KeptPin(const DialogKey& key, const FieldRules& rules)
    : key_(key), rules_(rules), blocks_(new unsigned char[rules.capacity * kBlock]())
{
}

KeptPin::~KeptPin()
{
    // The blocks are wiped before the memory is freed, so no ciphertext is left in freed memory.
    clear();
    delete[] blocks_;
}

void KeptPin::clear()
{
    tok::secure_wipe(blocks_, rules_.capacity * kBlock);
    count_ = 0;
}

// Inserts at index and shifts the later blocks up by one; index == count_ appends. Example: with
// count_ 3 and index 1, blocks 1–2 move to 2–3, the new block goes to 1, and count_ becomes 4. It
// refuses when the key is invalid, the field is full, or the index would leave a gap.
bool KeptPin::storeAt(unsigned index, unsigned char c)
{
    if (!key_.valid() || count_ >= rules_.capacity || index > count_) return false;
    unsigned char plain[kBlock] = {c};
    unsigned char cipher[kBlock];
    // Direction 1 here and 2 in decode; the plain block becomes the stored cipher block.
    const int rc = Cal3DES(plain, cipher, 1, kBlock, key_.k1(), key_.k2(), nullptr);
    // The plain block is wiped before the error check, so the character is gone from the stack on
    // both paths.
    tok::secure_wipe(plain, sizeof plain);
    if (rc != 0) return false;
    std::memmove(blocks_ + (index + 1) * kBlock, blocks_ + index * kBlock,
                 (count_ - index) * kBlock);
    std::memcpy(blocks_ + index * kBlock, cipher, kBlock);
    ++count_;
    return true;
}

// Shifts the later blocks down over the removed one and then wipes the freed last slot. Example:
// count_ 4, index 1: blocks 2–3 move to 1–2, count_ becomes 3, and slot 3 is zeroed.
void KeptPin::removeAt(unsigned index)
{
    if (index >= count_) return;
    std::memmove(blocks_ + index * kBlock, blocks_ + (index + 1) * kBlock,
                 (count_ - index - 1) * kBlock);
    --count_;
    tok::secure_wipe(blocks_ + count_ * kBlock, kBlock);
}

// Several characters arriving at the end at once (a paste, an input-method
// commit) are kept together in order, or not at all.
bool KeptPin::storePasteAtEnd(const std::string& pasted)
{
    // Every character and the total room are checked before anything is stored.
    for (unsigned char c : pasted)
        if (!isVaildPin(c)) return false;
    if (count_ + pasted.size() > rules_.capacity) return false;
    for (unsigned char c : pasted)
        if (!storeAt(count_, c)) return false;
    return true;
}

void KeptPin::applyEdit(const std::string& newText, int cursor)
{
    const std::size_t n = newText.size();
    const unsigned k = count_;
    if (n > kMaxShown || (rules_.freezeAboveEight && k > kMaxShown)) return;
    // The text grew or kept its length, so this is an insert or a paste.
    if (n >= k) {
        if (cursor < 1 || static_cast<std::size_t>(cursor) > n) return;
        const unsigned p = static_cast<unsigned>(cursor);
        // Paste case: the text grew by more than one, the cursor is at its end and the kept part
        // still shows as stars. Example: k 3, text "***abc", cursor 6 stores "abc".
        if (rules_.take == FieldRules::Take::AtEnd && n > k + 1 && p == n && allStars(newText, k)) {
            storePasteAtEnd(newText.substr(k));
            return;
        }
        // This requires p == n, that is, the cursor is at the end and only its last character is
        // new. Example: k 2, text "**x", cursor 3 stores 'x' at index 2.
        if (n - (p - 1) != 1) return;  // more than the one character before the cursor
        const unsigned char c = static_cast<unsigned char>(newText[p - 1]);
        if (!isVaildPin(c)) return;
        // Together with p == n, this accepts only text exactly one longer than the kept count.
        if (rules_.take == FieldRules::Take::AfterKept && p != k + 1) return;
        storeAt(p - 1, c);  // refuses an index past the kept ones: no gaps
        return;
    }
    // The text shrank by exactly one, so the block at the cursor is removed (after Backspace the
    // cursor stands where the removed character was). Example: k 4, text "***", cursor 2 removes
    // block 2. Larger deletions are ignored.
    if (n + 1 == k && cursor >= 0) removeAt(static_cast<unsigned>(cursor));
}

bool KeptPin::decode(ByteArray& pin) const
{
    pin.clear();
    if (!key_.valid()) return false;
    bool ok = true;
    for (unsigned i = 0; i < count_ && ok; ++i) {
        unsigned char block[kBlock];
        std::memcpy(block, blocks_ + i * kBlock, kBlock);
        unsigned char plain[kBlock];
        ok = Cal3DES(block, plain, 2, kBlock, key_.k1(), key_.k2(), nullptr) == 0 &&
             plain[0] != 0 && pin.append(plain[0]);
        tok::secure_wipe(plain, sizeof plain);
    }
    if (!ok) pin.clear();
    return ok;
}

}  // namespace tok::pinentry
