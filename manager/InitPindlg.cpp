// SPDX-License-Identifier: Apache-2.0
// Manager tool: the initial-PIN dialog.
#include "manager/InitPindlg.h"

#include "manager/admin_boxes.h"
#include "manager/pin_rules.h"
#include "prompt/pinentry/SecurePinEntry.h"
#include "utility/crypto/pin/pin_strength.h"
#include "ui_InitPindlg.h"

using tok::pinentry::FieldRules;

namespace {

const QString kTitle = QStringLiteral("设置USBKey初始密码");

// Accepted PIN length is six to eight kept characters inclusive, checked for both fields when OK
// is clicked.
bool inRange(unsigned n) { return n >= 6 && n <= 8; }

}  // namespace

InitPindlg::InitPindlg(PinText& newPin, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::InitPindlg>()),
      m_entry(new tok::pinentry::SecurePinEntry(this)),
      m_newPin(newPin)
{
    ui->setupUi(this);
    FieldRules rules;
    // With freezing above eight turned off, a field can keep more than eight characters; such a
    // length is refused only when OK is clicked.
    rules.freezeAboveEight = false;
    m_entry->addField(ui->lineEdit_newPin1, rules);
    m_entry->addField(ui->lineEdit_newPin2, rules);
    connect(m_entry, &tok::pinentry::SecurePinEntry::changed, this, &InitPindlg::updateOk);
    ui->lineEdit_newPin1->setFocus();
}

InitPindlg::~InitPindlg() = default;

QLineEdit* InitPindlg::field(int i) const
{
    return i == 0 ? ui->lineEdit_newPin1 : i == 1 ? ui->lineEdit_newPin2 : nullptr;
}

QPushButton* InitPindlg::okButton() const { return ui->pushButton_ok; }

// Both fields need six or more kept characters, with no upper bound here, so a nine-character PIN
// enables OK and is then refused by inRange.
void InitPindlg::updateOk() { ui->pushButton_ok->setEnabled(m_entry->allAtLeast(6)); }

void InitPindlg::refuse(const QString& title, const QString& text)
{
    admin::warningBox(title, text);
    // Each refusal empties both fields, so the user always types the PIN twice again.
    m_entry->clearAll();
}

void InitPindlg::on_pushButton_ok_clicked()
{
    if (!inRange(m_entry->keptCount(0)) || !inRange(m_entry->keptCount(1))) {
        refuse(kTitle, admin::lengthErrorText());
        return;
    }
    ByteArray pin, again;
    // A field that cannot be decoded gets the same length error as a count outside six to eight.
    if (!m_entry->decode(0, pin) || !m_entry->decode(1, again)) {
        refuse(kTitle, admin::lengthErrorText());
        return;
    }
    if (pin != again) {
        refuse(kTitle, admin::mismatchText());
        return;
    }
    const admin::RatingAnswer rating =
        admin::initPinRating(getPinIntensity(reinterpret_cast<const char*>(pin.data())));
    // The box, when there is one, comes before the decision, so an accepted PIN can still show its
    // strength first.
    if (rating.showBox) admin::warningBox(rating.title, rating.text);
    if (!rating.accept) {
        m_entry->clearAll();
        return;
    }
    if (!m_newPin.set(pin)) {
        refuse(kTitle, admin::lengthErrorText());
        return;
    }
    // Both fields are emptied before the dialog ends, so once m_newPin holds the PIN no typed copy
    // stays in the widgets.
    m_entry->clearAll();
    done(0);
}

void InitPindlg::on_pushButton_cancel_clicked()
{
    m_entry->clearAll();
    done(RESULT_CANCEL);
}
