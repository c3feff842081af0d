// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the first-PIN dialog (see KeyInitDlg.h).
#include "prompt/windows/KeyInitDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "prompt/core/pin_transport.h"
#include "prompt/core/prompt_channel.h"
#include "prompt/windows/pin_texts.h"
#include "utility/crypto/pin/pin_strength.h"

namespace texts = tokprompt::texts;

// There is no old-PIN edit. lineEdit_2 takes the PIN and lineEdit_3 its confirmation. They get no
// echo mode here; addField sets Password echo.
class Ui_KeyInitDlg {
public:
    QLabel* label;
    QLabel* label_2;
    QLabel* label_3;
    QLineEdit* lineEdit_2;
    QLineEdit* lineEdit_3;
    QPushButton* pushButton;
    QPushButton* pushButton_2;

    // The button object names must stay "pushButton" and "pushButton_2" for connectSlotsByName to
    // bind the slots.
    void setupUi(QDialog* w)
    {
        w->setObjectName("KeyInitDlg");
        w->resize(393, 277);
        label = new QLabel(w);
        label->setObjectName("label");
        label->setGeometry(20, 20, 351, 101);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label_2 = new QLabel(w);
        label_2->setObjectName("label_2");
        label_2->setGeometry(25, 139, 171, 20);
        label_2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label_3 = new QLabel(w);
        label_3->setObjectName("label_3");
        label_3->setGeometry(25, 180, 171, 20);
        label_3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lineEdit_2 = new QLineEdit(w);
        lineEdit_2->setObjectName("lineEdit_2");
        lineEdit_2->setGeometry(200, 140, 171, 23);
        lineEdit_3 = new QLineEdit(w);
        lineEdit_3->setObjectName("lineEdit_3");
        lineEdit_3->setGeometry(200, 180, 171, 23);
        pushButton = new QPushButton(w);
        pushButton->setObjectName("pushButton");
        pushButton->setGeometry(90, 230, 80, 25);
        pushButton_2 = new QPushButton(w);
        pushButton_2->setObjectName("pushButton_2");
        pushButton_2->setGeometry(230, 230, 80, 25);
        retranslateUi(w);
        QMetaObject::connectSlotsByName(w);
    }

    // Placeholder texts; the constructor sets the shown labels and title after setupUi.
    void retranslateUi(QDialog* w)
    {
        w->setWindowTitle(QCoreApplication::translate("KeyInitDlg", "Dialog"));
        for (QLabel* l : {label, label_2, label_3})
            l->setText(QCoreApplication::translate("KeyInitDlg", "TextLabel"));
        pushButton->setText(QCoreApplication::translate("KeyInitDlg", "确定"));
        pushButton_2->setText(QCoreApplication::translate("KeyInitDlg", "取消"));
    }
};

// Field 0 is lineEdit_2 (the PIN) and field 1 is lineEdit_3 (the confirmation); refusal and
// on_pushButton_clicked use these indexes.
KeyInitDlg::KeyInitDlg(QWidget* parent) : TkWnd_Base(parent), ui(new Ui_KeyInitDlg)
{
    ui->setupUi(this);
    m_entry = new tok::pinentry::SecurePinEntry(this);
    m_entry->addField(ui->lineEdit_2);
    m_entry->addField(ui->lineEdit_3);
    connect(m_entry, &tok::pinentry::SecurePinEntry::changed, this, &KeyInitDlg::updateOk);

    ui->label->setText(TK_TEXT("  欢迎使用Ostra农信USBKey，请设置USBKey密码并牢记。\r\n"
                               "  USBKey密码长度为6-16个字符，可以是数字或字母或数字与字母的组合，区分大小写。"));
    ui->label_2->setText(TK_TEXT("USBKey密码（6-8位）:"));
    ui->label_3->setText(TK_TEXT("请输入密码（6-8位）:"));
    setWindowTitle(TK_TEXT("设置USBKey密码"));
    setWindowIcon(QIcon(":/res/icon_wex.ico"));
    setAttribute(Qt::WA_DeleteOnClose);
    applyWindowConventions(393, 277, false);
    // clearAll emits changed, so updateOk starts the OK button disabled.
    clearUserInput();
}

KeyInitDlg::~KeyInitDlg()
{
    m_request.clear();
    clearUserInput();
}

void KeyInitDlg::RefreshUI() { ui->retranslateUi(this); }

// Returns 0 for an accepted request; otherwise it wipes the input and returns 1.
int KeyInitDlg::SetMsg(const tokprompt::tagPopMsgStruct* msg)
{
    TkWnd_Base::SetMsg(msg);
    if (m_request.accept(msg)) return 0;
    clearUserInput();
    return 1;
}

// Without an accepted request it sends the error status, closes and returns -1 instead of showing.
int KeyInitDlg::exec()
{
    if (m_request.valid()) return TkWnd_Base::exec();
    clearUserInput();
    tokprompt::sendStatus(popup::POP_STATUS_ERROR);
    closeOwn();
    return -1;
}

void KeyInitDlg::clearUserInput() { m_entry->clearAll(); }

// OK is enabled only while both fields keep at least six characters.
void KeyInitDlg::updateOk() { ui->pushButton->setEnabled(m_entry->allAtLeast(6)); }

// Only field 0's kept count is tested; field 1 must match it byte for byte. Example: 5 kept gives
// the length message before any other check. An empty result means accepted.
QString KeyInitDlg::refusal(const ByteArray& pin, const ByteArray& again) const
{
    const unsigned kept = m_entry->keptCount(0);
    if (kept < 6 || kept > 8) return texts::pinLength();
    if (!(pin == again)) return texts::mismatch();
    // A rating of -1 or 1 refuses the PIN, each with its own message.
    const int rating = getPinIntensity(reinterpret_cast<const char*>(pin.data()));
    if (rating == -1) return texts::unusable();
    if (rating == 1) return texts::tooSimple();
    // A failed decode leaves pin empty, so it is caught here as shorter than the kept count.
    if (pin.length() < kept) return texts::newPinLength();
    return QString();
}

void KeyInitDlg::on_pushButton_clicked()
{
    ByteArray pin, again;
    // The decode results are left to refusal, which catches a failure through the length check.
    m_entry->decode(0, pin);
    m_entry->decode(1, again);
    const QString refused = refusal(pin, again);
    if (!refused.isEmpty()) {
        // On any refusal both fields are emptied before the message is shown.
        clearUserInput();
        showMessage(TK_TEXT("Ostra农信USBKey"), refused);
        return;
    }
    ByteArray block;
    // An error code and an empty block both count as failure.
    const bool built = tokprompt::encryptPin(pin, m_request.bytes(), block) == 0 && !block.isEmpty();
    // The plain PINs and fields are wiped before the result is examined, so both outcomes leave
    // nothing typed behind.
    pin.clear();
    again.clear();
    clearUserInput();
    if (!built) {
        tokprompt::sendStatus(popup::POP_STATUS_ERROR);
        closeOwn();
        return;
    }
    closeOwn();
    const ByteArray reply = tokprompt::pinReply(block);
    tokprompt::sendReply(reply.data(), static_cast<int>(reply.length()));
}

// Cancel first asks for confirmation; only the box's Ok button sends the cancel status.
void KeyInitDlg::on_pushButton_2_clicked()
{
    // A child of the dialog: the window manager keeps it above its
    // stays-on-top parent, where a parentless box would open underneath.
    QMessageBox box(QMessageBox::Information, TK_TEXT("温馨提示"),
                    TK_TEXT("您尚未设置USBKey密码，USBKey无法正常使用。如果点击“确定”将在下次插入USBKey后进行USBKey密码设置，点击“取消”将继续设置。"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(TK_TEXT("确定"));
    box.button(QMessageBox::Cancel)->setText(TK_TEXT("取消"));
    // Any answer other than Ok, including closing the box, returns to the dialog with the typed
    // input still kept.
    if (runBox(box) != QMessageBox::Ok) return;
    clearUserInput();
    tokprompt::sendStatus(popup::POP_STATUS_CANCEL);
    closeOwn();
}
