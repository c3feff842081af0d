// SPDX-License-Identifier: Apache-2.0
// Secure PIN entry, core: the dialog key and the kept characters of one PIN
// field. A typed character is never held as text: it is kept as one
// triple-DES block (the character and seven zero bytes, ECB, two-key) under
// a key made once per dialog. The edit rule turns the new text of a field
// (which before the edit showed one star per kept character) and its cursor
// into kept blocks. No Qt here, so the rules are testable on their own.
#pragma once

#include <cstddef>
#include <string>

#include "utility/bytes/ByteArray.h"

namespace tok::pinentry {

/// Two-key triple-DES key of one dialog, drawn from the system's
/// cryptographic generator; wiped on destruction.
class DialogKey {
public:
    DialogKey();
    ~DialogKey();
    DialogKey(const DialogKey&) = delete;
    DialogKey& operator=(const DialogKey&) = delete;

    /// False when the generator failed; such a key keeps nothing.
    bool valid() const { return valid_; }
    const unsigned char* k1() const { return key_; }
    const unsigned char* k2() const { return key_ + 8; }

private:
    unsigned char key_[16]{};
    bool valid_ = false;
};

/// How a field takes characters.
struct FieldRules {
    enum class Take {
        AtEnd,       ///< typed with the cursor at the end of the edited text
        AfterKept,   ///< only when the cursor stands right after the kept characters
    };
    Take take = Take::AtEnd;
    /// Pop-up dialogs leave a field alone once it keeps more than eight.
    bool freezeAboveEight = true;
    /// Room for this many blocks; nothing is kept beyond it.
    unsigned capacity = 64;
    /// Input method left on for the field.
    bool inputMethod = true;
};

/// Printable ASCII (0x20 space to 0x7E): the only characters a PIN takes.
bool isVaildPin(unsigned char c);

/// The kept characters of one PIN field.
class KeptPin {
public:
    KeptPin(const DialogKey& key, const FieldRules& rules);
    ~KeptPin();
    KeptPin(const KeptPin&) = delete;
    KeptPin& operator=(const KeptPin&) = delete;

    /// Applies the edit rule to the field's new text (UTF-8) with the cursor
    /// at character position cursor. Afterwards the field must show
    /// keptCount() stars.
    void applyEdit(const std::string& newText, int cursor);

    unsigned keptCount() const { return count_; }
    const FieldRules& rules() const { return rules_; }

    /// Decodes the kept blocks into pin (cleared first). False, with pin
    /// empty, when a block fails to decrypt or decodes to a zero byte (the
    /// PIN would be shorter than the kept count).
    bool decode(ByteArray& pin) const;

    /// Zeroes every block and forgets every character.
    void clear();

    /// The stored block at index i (for tests: nothing readable is kept).
    const unsigned char* blockAt(unsigned i) const { return blocks_ + 8 * i; }

private:
    bool storeAt(unsigned index, unsigned char c);
    bool storePasteAtEnd(const std::string& pasted);
    void removeAt(unsigned index);

    const DialogKey& key_;
    FieldRules rules_;
    unsigned char* blocks_;
    unsigned count_ = 0;
};

}  // namespace tok::pinentry
