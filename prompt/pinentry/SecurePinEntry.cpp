// SPDX-License-Identifier: Apache-2.0
// Secure PIN entry for Qt dialogs: wiring of the kept characters to the
// line edits.
#include "prompt/pinentry/SecurePinEntry.h"

#include <QLineEdit>
#include <string>

#include "utility/secure/secure_wipe.h"

namespace tok::pinentry {

SecurePinEntry::SecurePinEntry(QObject* parent) : QObject(parent) {}

SecurePinEntry::~SecurePinEntry() = default;

// Clearing the edit starts it at zero kept characters, matching its text. Every field shares this
// object's key_, and the returned index is the field's position in fields_.
int SecurePinEntry::addField(QLineEdit* edit, const FieldRules& rules)
{
    edit->setEchoMode(QLineEdit::Password);
    edit->setAttribute(Qt::WA_InputMethodEnabled, rules.inputMethod);
    edit->clear();
    fields_.push_back(Field{edit, std::make_unique<KeptPin>(key_, rules)});
    connect(edit, &QLineEdit::textEdited, this, &SecurePinEntry::onTextEdited);
    return fieldCount() - 1;
}

unsigned SecurePinEntry::keptCount(int field) const
{
    const KeptPin* k = kept(field);
    return k ? k->keptCount() : 0;
}

// With no fields this returns true.
bool SecurePinEntry::allAtLeast(unsigned n) const
{
    for (const Field& f : fields_)
        if (f.kept->keptCount() < n) return false;
    return true;
}

bool SecurePinEntry::decode(int field, ByteArray& pin) const
{
    const KeptPin* k = kept(field);
    if (!k) {
        pin.clear();
        return false;
    }
    return k->decode(pin);
}

const KeptPin* SecurePinEntry::kept(int field) const
{
    if (field < 0 || field >= fieldCount()) return nullptr;
    return fields_[static_cast<std::size_t>(field)].kept.get();
}

// Programmatic clear() and setText() do not emit textEdited, so neither the clearing here nor
// redraw re-enters onTextEdited.
void SecurePinEntry::clearAll()
{
    for (const Field& f : fields_) {
        f.kept->clear();
        f.edit->clear();
    }
    if (!fields_.empty()) fields_.front().edit->setFocus();
    emit changed();
}

void SecurePinEntry::redraw(const Field& f)
{
    f.edit->setText(QString(static_cast<int>(f.kept->keptCount()), QLatin1Char('*')));
}

// Only the field whose edit sent the signal is handled; a sender that is not one of the fields is
// ignored.
void SecurePinEntry::onTextEdited(const QString& text)
{
    for (const Field& f : fields_) {
        if (f.edit != sender()) continue;
        // The typed text lives only in this local copy; wipe it after use.
        QByteArray utf8 = text.toUtf8();
        std::string edited(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        f.kept->applyEdit(edited, f.edit->cursorPosition());
        tok::secure_wipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
        tok::secure_wipe(&edited[0], edited.size());
        // The field is redrawn even when the edit rule refused the edit, so it again shows exactly
        // keptCount() stars.
        redraw(f);
        emit changed();
        return;
    }
}

}  // namespace tok::pinentry
