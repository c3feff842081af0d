// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the change-PIN dialog (see ChangePinDlg.h).
#include "prompt/windows/ChangePinDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "prompt/core/pin_transport.h"
#include "prompt/core/prompt_channel.h"
#include "prompt/windows/pin_texts.h"
#include "utility/crypto/pin/pin_strength.h"

namespace texts = tokprompt::texts;

// Builds the widgets at fixed positions. By their slots, pushButton is the OK button and
// pushButton_2 is the Cancel button.
class Ui_ChangePinDlg {
public:
    QLabel* label_tips;
    QLabel* label;
    QLabel* label_2;
    QLabel* label_3;
    QLineEdit* lineEdit;
    QLineEdit* lineEdit_2;
    QLineEdit* lineEdit_3;
    QPushButton* pushButton;
    QPushButton* pushButton_2;

    static QLabel* makeLabel(QDialog* w, const char* name, QRect g)
    {
        auto* l = new QLabel(w);
        l->setObjectName(name);
        l->setGeometry(g);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    }
    // Password echo is set here; addField sets it again when it takes the edit over.
    static QLineEdit* makeEdit(QDialog* w, const char* name, QRect g)
    {
        auto* e = new QLineEdit(w);
        e->setObjectName(name);
        e->setGeometry(g);
        e->setEchoMode(QLineEdit::Password);
        return e;
    }

    // connectSlotsByName binds on_pushButton_clicked and on_pushButton_2_clicked to the object
    // names "pushButton" and "pushButton_2", so renaming those buttons disconnects the slots.
    void setupUi(QDialog* w)
    {
        w->setObjectName("ChangePinDlg");
        w->resize(362, 262);
        label_tips = new QLabel(w);
        label_tips->setObjectName("label_tips");
        label_tips->setGeometry(10, 10, 341, 61);
        label_tips->setWordWrap(true);
        label = makeLabel(w, "label", QRect(4, 93, 151, 20));
        label_2 = makeLabel(w, "label_2", QRect(4, 133, 151, 20));
        label_3 = makeLabel(w, "label_3", QRect(4, 174, 151, 20));
        lineEdit = makeEdit(w, "lineEdit", QRect(159, 90, 191, 23));
        lineEdit_2 = makeEdit(w, "lineEdit_2", QRect(159, 130, 191, 23));
        lineEdit_3 = makeEdit(w, "lineEdit_3", QRect(159, 170, 191, 23));
        pushButton = new QPushButton(w);
        pushButton->setObjectName("pushButton");
        pushButton->setGeometry(80, 220, 80, 25);
        pushButton_2 = new QPushButton(w);
        pushButton_2->setObjectName("pushButton_2");
        pushButton_2->setGeometry(200, 220, 80, 25);
        retranslateUi(w);
        QMetaObject::connectSlotsByName(w);
    }

    // Sets placeholder texts; the constructor sets the shown labels and title after setupUi.
    void retranslateUi(QDialog* w)
    {
        w->setWindowTitle(QCoreApplication::translate("ChangePinDlg", "Dialog"));
        for (QLabel* l : {label_tips, label, label_2, label_3})
            l->setText(QCoreApplication::translate("ChangePinDlg", "TextLabel"));
        pushButton->setText(QCoreApplication::translate("ChangePinDlg", "确定"));
        pushButton_2->setText(QCoreApplication::translate("ChangePinDlg", "取消"));
    }
};

// The fields are indexed 0 old PIN, 1 new PIN and 2 confirmation, in the order of addField.
// refusal and on_pushButton_clicked rely on these indexes. The entry is a child of the dialog and
// goes with it.
ChangePinDlg::ChangePinDlg(QWidget* parent) : TkWnd_Base(parent), ui(new Ui_ChangePinDlg)
{
    ui->setupUi(this);
    m_entry = new tok::pinentry::SecurePinEntry(this);
    for (QLineEdit* e : {ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3}) m_entry->addField(e);
    connect(m_entry, &tok::pinentry::SecurePinEntry::changed, this, &ChangePinDlg::updateOk);

    ui->label_tips->setText(
        TK_TEXT("    USBKey密码长度为6-8位字符,可以是数字或字母或数字与字母的组合,区分大小写。"));
    ui->label->setText(TK_TEXT("原USBKey密码(6-8位)："));
    ui->label_2->setText(TK_TEXT("新USBKey密码(6-8位)："));
    ui->label_3->setText(TK_TEXT("确认密码(6-8位)："));
    setWindowTitle(TK_TEXT("修改USBKey密码"));
    setWindowIcon(QIcon(":/res/icon_wex.ico"));
    setAttribute(Qt::WA_DeleteOnClose);
    applyWindowConventions(362, 262);
    // clearAll emits changed, which runs updateOk and starts the OK button disabled.
    clearUserInput();
}

ChangePinDlg::~ChangePinDlg()
{
    m_request.clear();
    clearUserInput();
}

void ChangePinDlg::RefreshUI() { ui->retranslateUi(this); }

// Returns 0 when the request is accepted and 1 otherwise.
int ChangePinDlg::SetMsg(const tokprompt::tagPopMsgStruct* msg)
{
    TkWnd_Base::SetMsg(msg);
    return m_request.accept(msg) ? 0 : 1;
}

// Without an accepted request the dialog never shows: it sends the error status, closes and
// returns -1.
int ChangePinDlg::exec()
{
    if (m_request.valid()) return TkWnd_Base::exec();
    clearUserInput();
    tokprompt::sendStatus(popup::POP_STATUS_ERROR);
    closeOwn();
    return -1;
}

void ChangePinDlg::clearUserInput() { m_entry->clearAll(); }

// OK is enabled only while all three fields keep at least six characters.
void ChangePinDlg::updateOk() { ui->pushButton->setEnabled(m_entry->allAtLeast(6)); }

// The first failing check gives its message, and an empty string means the input is accepted.
// Lengths are judged by the kept counts of fields 0 and 1. The confirmation is covered only by its
// equality with the new PIN. The last check catches a failed decode, because decode leaves the pin
// empty.
QString ChangePinDlg::refusal(const ByteArray& oldPin, const ByteArray& newPin,
                              const ByteArray& again) const
{
    auto lengthOk = [](unsigned n) { return n >= 6 && n <= 8; };
    const unsigned oldKept = m_entry->keptCount(0), newKept = m_entry->keptCount(1);
    if (!lengthOk(oldKept)) return texts::oldPinLength();
    if (!lengthOk(newKept)) return texts::newPinLength();
    if (!(newPin == again)) return texts::mismatch();
    // A rating of -1 or 1 refuses the new PIN, each with its own message.
    const int rating = getPinIntensity(reinterpret_cast<const char*>(newPin.data()));
    if (rating == -1) return texts::unusable();
    if (rating == 1) return texts::tooSimple();
    if (oldPin.length() < oldKept || newPin.length() < newKept) return texts::pinLength();
    return QString();
}

void ChangePinDlg::on_pushButton_clicked()
{
    ByteArray oldPin, newPin, again;
    // The decode results are not checked here; refusal catches a failed decode through the decoded
    // length.
    m_entry->decode(0, oldPin);
    m_entry->decode(1, newPin);
    m_entry->decode(2, again);
    const QString refused = refusal(oldPin, newPin, again);
    if (!refused.isEmpty()) {
        // On any refusal all three fields are emptied, so the user retypes every PIN.
        clearUserInput();
        showMessage(TK_TEXT("Ostra农信银行USBKey"), refused);
        return;
    }
    ByteArray oldBlock, newBlock;
    // Both transport blocks are built with the same request bytes; an error code or an empty block
    // counts as failure.
    const bool built = tokprompt::encryptPin(oldPin, m_request.bytes(), oldBlock) == 0 &&
                       tokprompt::encryptPin(newPin, m_request.bytes(), newBlock) == 0 &&
                       !oldBlock.isEmpty() && !newBlock.isEmpty();
    // The plain PINs and the fields are wiped before the outcome is examined, so every path past
    // here ends with them cleared.
    oldPin.clear();
    newPin.clear();
    again.clear();
    clearUserInput();
    if (!built) {
        tokprompt::sendStatus(popup::POP_STATUS_ERROR);
        closeOwn();
        return;
    }
    closeOwn();
    // The reply carries the old block and the new block, as changePinReply builds it.
    const ByteArray reply = tokprompt::changePinReply(oldBlock, newBlock);
    tokprompt::sendReply(reply.data(), static_cast<int>(reply.length()));
}

// Cancel wipes the input, answers with the cancel status and closes.
void ChangePinDlg::on_pushButton_2_clicked()
{
    clearUserInput();
    tokprompt::sendStatus(popup::POP_STATUS_CANCEL);
    closeOwn();
}
