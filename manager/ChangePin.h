// SPDX-License-Identifier: Apache-2.0
// Manager tool: the change-PIN dialog. Old PIN, new PIN and the new PIN
// again, each kept by the secure PIN entry (never as text); on OK the PINs
// are checked and rated, and when taken they are copied into the window's
// buffers and the dialog ends with 0. Cancel ends it with -100; closing it
// by the title bar ends it with 0 and leaves the buffers empty.
#pragma once

#include "manager/PinText.h"

#include <QDialog>
#include <memory>

namespace Ui {
class ChangePin;
}
namespace tok::pinentry {
class SecurePinEntry;
}
class QLineEdit;

class ChangePin : public QDialog {
    Q_OBJECT
public:
    static constexpr int RESULT_CANCEL = -100;
    enum Field { OLD_PIN = 0, NEW_PIN = 1, NEW_PIN_AGAIN = 2 };

    ChangePin(PinText& oldPin, PinText& newPin, QDialog* parent = nullptr);
    ~ChangePin() override;

    /// Swallows, in the PIN fields, the keys that move the cursor within the
    /// kept characters, select, cut, copy, paste or delete ranges.
    bool eventFilter(QObject* watched, QEvent* event) override;

    /// The PIN entry, for tests.
    const tok::pinentry::SecurePinEntry& entry() const { return *m_entry; }
    QLineEdit* field(Field f) const;

private slots:
    void on_btn_OK_clicked();
    void on_btn_Cancel_clicked();

private:
    /// Shows the refusal and starts a fresh entry in all three fields.
    void refuse(const QString& text);

    std::unique_ptr<Ui::ChangePin> ui;
    tok::pinentry::SecurePinEntry* m_entry;
    PinText& m_oldPin;
    PinText& m_newPin;
};

/// True for a key press the change-PIN dialog's PIN fields swallow.
bool isSwallowedPinKey(const class QKeyEvent& key);
