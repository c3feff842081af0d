// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the message box (see msgDlg.h).
#include "prompt/windows/msgDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cstring>

#include "prompt/core/prompt_channel.h"

// Turns a message request into one QMessageBox. SetMsg keeps the code and parameter and, for free
// text, the payload decoded in the local 8-bit encoding. exec takes the text and alignment from
// messageFor and adds Cancel when the code has the cancel-button bit. It runs the box through
// runBox, then answers cancel only for the Cancel button and OK for every other result. The dialog
// itself is only sized, never shown.
msgDlg::msgDlg(QWidget* parent) : TkWnd_Base(parent)
{
    setObjectName("msgDlg");
    resize(400, 300);
    RefreshUI();
}

void msgDlg::RefreshUI() { setWindowTitle(QCoreApplication::translate("msgDlg", "Form")); }

int msgDlg::SetMsg(const tokprompt::tagPopMsgStruct* msg)
{
    TkWnd_Base::SetMsg(msg);
    m_code = static_cast<qint32>(msg->subCode);
    m_param = static_cast<qint32>(msg->param);
    if ((m_code & 0xFF) == popup::MSG_FREE_TEXT) {
        const char* text = reinterpret_cast<const char*>(msg->payload);
        // strnlen bounds the text by the payload size, so a payload without a NUL ends at its last
        // byte.
        m_text = QString::fromLocal8Bit(text, static_cast<int>(strnlen(text, sizeof msg->payload)));
    }
    return 0;
}

void msgDlg::messageFor(QString& text, Qt::Alignment& align) const
{
    const Qt::Alignment centred = Qt::AlignCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const QString keep = TK_TEXT("USBKey密码若连续输错6次将会被锁定，需到网点进行更换或解\r\n锁，详情请咨询97531。");
    align = left;
    // Only the low byte selects the message, so other bits of the code leave the text unchanged.
    switch (m_code & 0xFF) {
    case popup::MSG_NO_KEY: text = TK_TEXT("未插入USBKey"); align = centred; break;
    case popup::MSG_CHANGE_FAILED: text = TK_TEXT("USBKey密码修改失败，请重试！"); break;
    case popup::MSG_CHANGE_OK: text = TK_TEXT("USBKey密码修改成功，请牢记！\r\n") + keep; break;
    case popup::MSG_TIMEOUT: text = TK_TEXT("操作超时"); align = centred; break;
    case popup::MSG_CANCELLED: text = TK_TEXT("取消操作"); align = centred; break;
    case popup::MSG_SET_OK: text = TK_TEXT("USBKey密码设置成功，请牢记！\r\n") + keep; break;
    case popup::MSG_PIN_LENGTH:
        text = TK_TEXT("USBKey密码长度为6-8位字符，可以是数字或字母或数字与字\r\n母的组合，区分大小写。");
        break;
    case popup::MSG_RETRIES_LEFT:
        // The unsigned cast also sends negative parameters here. Values of 4 or more, and -1, give
        // the plain wrong-PIN text, 0 the locked text, and 1 to 3 a text naming the count; for
        // example, 2 names two chances.
        if (static_cast<quint32>(m_param) > 3) {
            text = TK_TEXT("USBKey密码错误，请重新输入。");
            align = centred;
        } else if (m_param == 0) {
            text = TK_TEXT("USBKey密码连续输错6次已被锁定，需要网点进行更换或解锁。");
        } else {
            text = TK_TEXT("您的USBKey密码输入有误，还有%1次机会，请核对后重新输入。").arg(m_param);
        }
        break;
    case popup::MSG_DEFAULT_PIN:
        text = TK_TEXT("USBKey为初始密码，请在管理工具中修改初始密码后使用。");
        break;
    case popup::MSG_FREE_TEXT: text = m_text; break;
    // Unknown codes give an empty box.
    default: text.clear(); break;
    }
}

int msgDlg::exec()
{
    QString text;
    Qt::Alignment align;
    messageFor(text, align);
    const bool withCancel = (m_code & popup::MSG_CANCEL_BUTTON) != 0;
    QMessageBox box(QMessageBox::NoIcon, TK_TEXT("Ostra农信USBKey"), text,
                    withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    nullptr);
    box.setTextFormat(Qt::PlainText);  // free text from the requester is never markup
    box.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowStaysOnTopHint);
    const QRect desk = QApplication::primaryScreen()->geometry();
    box.move((desk.width() - width()) / 2, (desk.height() - height()) / 2);
    // When no child has that name, the box keeps Qt's own label size and alignment.
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) {
        label->setFixedSize(400, 120);
        label->setAlignment(align);
    }
    box.button(QMessageBox::Ok)->setText(TK_TEXT("确定"));
    if (withCancel) box.button(QMessageBox::Cancel)->setText(TK_TEXT("取消"));
    const int answer = runBox(box);
    tokprompt::sendStatus(answer == QMessageBox::Cancel ? popup::POP_STATUS_CANCEL
                                                        : popup::POP_STATUS_OK);
    // Always 0: the user's choice reaches the requester only through the status sent above.
    return 0;
}
