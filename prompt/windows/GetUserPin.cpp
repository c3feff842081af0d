// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the PIN entry dialog (see GetUserPin.h).
#include "prompt/windows/GetUserPin.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "prompt/core/pin_transport.h"
#include "prompt/core/prompt_channel.h"

// By their slots, pushButton is the OK button and pushButton_2 is the Cancel button; the single
// PIN edit sits inside the group box.
class Ui_GetUserPin {
public:
    QPushButton* pushButton;
    QPushButton* pushButton_2;
    QGroupBox* groupBox;
    QLabel* label;
    QLineEdit* lineEdit;

    // connectSlotsByName relies on the object names "pushButton" and "pushButton_2", so they must
    // match the slot names.
    void setupUi(QDialog* w)
    {
        w->setObjectName("GetUserPin");
        w->resize(480, 178);
        pushButton = new QPushButton(w);
        pushButton->setObjectName("pushButton");
        pushButton->setGeometry(120, 130, 85, 27);
        pushButton_2 = new QPushButton(w);
        pushButton_2->setObjectName("pushButton_2");
        pushButton_2->setGeometry(300, 130, 85, 27);
        groupBox = new QGroupBox(w);
        groupBox->setObjectName("groupBox");
        groupBox->setGeometry(20, 18, 431, 101);
        QFont font;
        font.setFamily("Abyssinica SIL");
        groupBox->setFont(font);
        groupBox->setCheckable(false);
        label = new QLabel(groupBox);
        label->setObjectName("label");
        label->setGeometry(0, 44, 141, 20);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lineEdit = new QLineEdit(groupBox);
        lineEdit->setObjectName("lineEdit");
        lineEdit->setGeometry(150, 40, 271, 27);
        lineEdit->setEchoMode(QLineEdit::Password);
        retranslateUi(w);
        QMetaObject::connectSlotsByName(w);
    }

    void retranslateUi(QDialog* w)
    {
        w->setWindowTitle(QString());
        pushButton->setText(QCoreApplication::translate("GetUserPin", "确定"));
        pushButton_2->setText(QCoreApplication::translate("GetUserPin", "取消"));
        groupBox->setTitle(QCoreApplication::translate("GetUserPin", "现在需要验证您的Zelk密码："));
        label->setText(QCoreApplication::translate("GetUserPin", "Zelk密码:"));
    }
};

GetUserPin::GetUserPin(QWidget* parent) : TkWnd_Base(parent), ui(new Ui_GetUserPin)
{
    ui->setupUi(this);
    m_entry = new tok::pinentry::SecurePinEntry(this);
    // A single field with room for 32 blocks and the input method turned off; OK still accepts
    // only 6 to 8 characters.
    tok::pinentry::FieldRules rules;
    rules.capacity = 32;
    rules.inputMethod = false;
    m_entry->addField(ui->lineEdit, rules);
    connect(m_entry, &tok::pinentry::SecurePinEntry::changed, this, &GetUserPin::updateOk);

    ui->label->setText(TK_TEXT("USBKey密码："));
    setWindowTitle(TK_TEXT("验证USBKey密码"));
    setWindowIcon(QIcon(":/res/icon_wex.ico"));
    setStyleSheet("#frame{border;2px solid#014F84}#backgroud-color:#00d8ff");
    setAttribute(Qt::WA_DeleteOnClose);
    applyWindowConventions(480, 178);
    clearUserInput();
}

GetUserPin::~GetUserPin()
{
    m_request.clear();
    clearUserInput();
}

void GetUserPin::RefreshUI() { ui->retranslateUi(this); }

// A refused request also wipes any input.
int GetUserPin::SetMsg(const tokprompt::tagPopMsgStruct* msg)
{
    TkWnd_Base::SetMsg(msg);
    if (m_request.accept(msg)) return 0;
    clearUserInput();
    return 1;
}

// Without an accepted request it sends the error status, closes and returns -1 instead of showing.
int GetUserPin::exec()
{
    if (m_request.valid()) return TkWnd_Base::exec();
    clearUserInput();
    tokprompt::sendStatus(popup::POP_STATUS_ERROR);
    closeOwn();
    return -1;
}

void GetUserPin::clearUserInput() { m_entry->clearAll(); }

// OK is enabled once the field keeps six characters.
void GetUserPin::updateOk() { ui->pushButton->setEnabled(m_entry->allAtLeast(6)); }

// The field is wiped before the length rule is shown, so the user starts again from empty.
void GetUserPin::refuseLength()
{
    clearUserInput();
    showMessage(TK_TEXT("Ostra农信USBKey"),
                TK_TEXT("USBKey密码长度为6-8位字符，可以是数字或字母或数字与字母的组合，区分大小写。"));
}

void GetUserPin::on_pushButton_clicked()
{
    const unsigned kept = m_entry->keptCount(0);
    ByteArray pin;
    // Checks run in order: kept count 6 to 8, then decode, then decoded length at least the kept
    // count. Example: 9 kept is refused before any decoding.
    if (kept < 6 || kept > 8 || !m_entry->decode(0, pin) || pin.length() < kept) {
        refuseLength();
        return;
    }
    ByteArray block;
    const int rc = tokprompt::encryptPin(pin, m_request.bytes(), block);
    // The plain PIN and the field are wiped before the result is tested, so both paths below end
    // with them cleared.
    pin.clear();
    clearUserInput();
    // A failed or empty block answers with the error status instead of a reply, so each path sends
    // exactly one answer.
    if (rc != 0 || block.isEmpty()) {
        tokprompt::sendStatus(popup::POP_STATUS_ERROR);
        closeOwn();
        return;
    }
    closeOwn();
    const ByteArray reply = tokprompt::pinReply(block);
    tokprompt::sendReply(reply.data(), static_cast<int>(reply.length()));
}

// Cancel wipes the field, sends the cancel status and closes.
void GetUserPin::on_pushButton_2_clicked()
{
    clearUserInput();
    tokprompt::sendStatus(popup::POP_STATUS_CANCEL);
    closeOwn();
}
