// SPDX-License-Identifier: Apache-2.0
// Manager tool: the change-PIN dialog.
#include "manager/ChangePin.h"

#include "manager/admin_boxes.h"
#include "manager/pin_rules.h"
#include "prompt/pinentry/SecurePinEntry.h"
#include "utility/crypto/pin/pin_strength.h"
#include "ui_ChangePin.h"

#include <QKeyEvent>
#include <QKeySequence>

using tok::pinentry::FieldRules;

namespace {

const QString kTitle = QStringLiteral("修改USBKey密码");

// Takes a kept count of 6 to 8 inclusive: 5 or 9 kept characters fail the first check of
// on_btn_OK_clicked.
bool inRange(unsigned n) { return n >= 6 && n <= 8; }

}  // namespace

// Matches in three passes: the four single standard keys, then the run of selection and deletion
// sequences, then plain keys by code.
bool isSwallowedPinKey(const QKeyEvent& key)
{
    static const QKeySequence::StandardKey kSingle[] = {QKeySequence::Cut, QKeySequence::Copy,
                                                        QKeySequence::Paste,
                                                        QKeySequence::SelectAll};
    for (QKeySequence::StandardKey k : kSingle)
        if (key.matches(k)) return true;
    // The selection and deletion sequences from "select next character" to
    // "delete to end of line" are consecutive in Qt's table.
    for (int k = QKeySequence::SelectNextChar; k <= QKeySequence::DeleteEndOfLine; ++k)
        if (key.matches(static_cast<QKeySequence::StandardKey>(k))) return true;
    // key() ignores modifiers, so Ctrl+Left or Shift+End are swallowed here as well as the bare
    // keys.
    switch (key.key()) {
    case Qt::Key_Escape:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right: return true;
    default: return false;
    }
}

// setupUi must run before addField, since the fields come from ui. The fields are added in the
// order of the Field values that keptCount and decode are later given.
ChangePin::ChangePin(PinText& oldPin, PinText& newPin, QDialog* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::ChangePin>()),
      m_entry(new tok::pinentry::SecurePinEntry(this)),
      m_oldPin(oldPin),
      m_newPin(newPin)
{
    ui->setupUi(this);
    FieldRules oldRules;
    // The old-PIN field differs from the two new ones only in its take rule.
    oldRules.take = FieldRules::Take::AfterKept;
    oldRules.freezeAboveEight = false;
    FieldRules newRules;
    newRules.freezeAboveEight = false;
    m_entry->addField(ui->lineEdit_oldPin, oldRules);
    m_entry->addField(ui->lineEdit_newPin1, newRules);
    m_entry->addField(ui->lineEdit_newPin2, newRules);
    // With the filter installed, eventFilter sees each key press before the line edit does.
    for (QLineEdit* e : {ui->lineEdit_oldPin, ui->lineEdit_newPin1, ui->lineEdit_newPin2})
        e->installEventFilter(this);
}

ChangePin::~ChangePin() = default;

QLineEdit* ChangePin::field(Field f) const
{
    switch (f) {
    case OLD_PIN: return ui->lineEdit_oldPin;
    case NEW_PIN: return ui->lineEdit_newPin1;
    case NEW_PIN_AGAIN: return ui->lineEdit_newPin2;
    }
    // Reached only for a value outside the Field enum.
    return nullptr;
}

bool ChangePin::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the three PIN fields are filtered; every other event goes to the base
    // class.
    const bool pinField = watched == ui->lineEdit_oldPin || watched == ui->lineEdit_newPin1 ||
                          watched == ui->lineEdit_newPin2;
    if (pinField && event->type() == QEvent::KeyPress &&
        isSwallowedPinKey(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ChangePin::refuse(const QString& text)
{
    // The box comes first; clearAll then empties all three fields, whichever check failed.
    admin::warningBox(kTitle, text);
    m_entry->clearAll();
}

// Checks run in order: kept lengths, decoding, new PIN against its repeat, new against old,
// strength rating, then copying into the caller's buffers. Only full success ends the dialog; each
// refusal keeps it open with empty fields.
void ChangePin::on_btn_OK_clicked()
{
    if (!inRange(m_entry->keptCount(OLD_PIN)) || !inRange(m_entry->keptCount(NEW_PIN)) ||
        !inRange(m_entry->keptCount(NEW_PIN_AGAIN))) {
        refuse(admin::lengthErrorText());
        return;
    }
    ByteArray oldPin, newPin, again;
    if (!m_entry->decode(OLD_PIN, oldPin) || !m_entry->decode(NEW_PIN, newPin) ||
        !m_entry->decode(NEW_PIN_AGAIN, again)) {
        refuse(admin::lengthErrorText());
        return;
    }
    if (newPin != again) {
        // All three fields start afresh, the old PIN too: a kept count
        // without its characters would not match the field.
        refuse(admin::mismatchText());
        return;
    }
    if (oldPin == newPin) {
        refuse(QStringLiteral("新旧密码不能相同，请检查并重新输入"));
        return;
    }
    const admin::RatingAnswer rating =
        admin::changePinRating(getPinIntensity(reinterpret_cast<const char*>(newPin.data())));
    if (rating.showBox) admin::warningBox(rating.title, rating.text);
    if (!rating.accept) {
        m_entry->clearAll();
        return;
    }
    // If either buffer refuses its PIN, both are wiped so the caller never gets a half-filled
    // pair.
    if (!m_oldPin.set(oldPin) || !m_newPin.set(newPin)) {
        m_oldPin.wipe();
        m_newPin.wipe();
        refuse(admin::lengthErrorText());
        return;
    }
    // The entry is cleared before done(0), so no PIN stays in the fields after the dialog ends.
    m_entry->clearAll();
    done(0);
}

void ChangePin::on_btn_Cancel_clicked()
{
    m_entry->clearAll();
    // RESULT_CANCEL lets the caller tell Cancel apart from the 0 of OK or of a title-bar close.
    done(RESULT_CANCEL);
}
