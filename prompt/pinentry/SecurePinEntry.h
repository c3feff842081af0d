// SPDX-License-Identifier: Apache-2.0
// Secure PIN entry for Qt dialogs: one object per dialog holds the dialog
// key and, for every PIN line edit the dialog hands it, the kept characters.
// It listens to the edits' textEdited signal, applies the edit rule, redraws
// the edit with one star per kept character and emits changed(), on which
// the dialog sets its OK button. The edits never hold the PIN as text.
//
// Use in a dialog:
//   entry_ = new tok::pinentry::SecurePinEntry(this);
//   entry_->addField(ui->lineEdit);                // rules as the dialog needs
//   connect(entry_, &SecurePinEntry::changed, this, &Dlg::updateOk);
//   ... at OK: entry_->decode(0, pin); ... entry_->clearAll();
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "prompt/pinentry/KeptPin.h"
#include "utility/bytes/ByteArray.h"

class QLineEdit;

namespace tok::pinentry {

class SecurePinEntry : public QObject {
    Q_OBJECT
public:
    explicit SecurePinEntry(QObject* parent = nullptr);
    ~SecurePinEntry() override;

    /// Takes over a line edit: password echo, the rules' input-method
    /// setting, the edit rule on every user edit. Returns the field index
    /// (0, 1, ... in the order of the calls).
    int addField(QLineEdit* edit, const FieldRules& rules = FieldRules{});

    int fieldCount() const { return static_cast<int>(fields_.size()); }
    /// Kept characters of a field (0 for an unknown index).
    unsigned keptCount(int field) const;
    /// True when every field keeps at least n characters (the usual OK rule).
    bool allAtLeast(unsigned n) const;
    /// False when the dialog key could not be made (nothing is ever kept).
    bool keyValid() const { return key_.valid(); }

    /// Decodes a field into pin; false (pin empty) for an unknown index or a
    /// field whose decoded text is shorter than its kept count. The caller
    /// wipes pin when done (ByteArray wipes on clear and destruction).
    bool decode(int field, ByteArray& pin) const;

    /// Forgets every kept character, empties every edit and gives the first
    /// edit the keyboard focus. Emits changed().
    void clearAll();

    /// The core of a field, for tests and special rules.
    const KeptPin* kept(int field) const;

signals:
    /// After every handled edit and after clearAll().
    void changed();

private slots:
    void onTextEdited(const QString& text);

private:
    struct Field {
        QLineEdit* edit;
        std::unique_ptr<KeptPin> kept;
    };
    void redraw(const Field& f);

    DialogKey key_;
    std::vector<Field> fields_;
};

}  // namespace tok::pinentry
