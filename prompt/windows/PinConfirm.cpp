// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the PIN notice (see PinConfirm.h).
#include "prompt/windows/PinConfirm.h"

#include <QTextEdit>

#include "prompt/core/prompt_channel.h"
#include "prompt/windows/notice_html.h"

// Shows the PIN notice as read-only HTML and closes it when the shared NoticeWait ends. SetMsg
// starts the waiting thread with answerClose true, so that thread itself replies OK to the closing
// command, and then answers the request OK at once. A 200 ms timer started in the constructor
// polls ended() and calls closeOwn, the only close the base lets through. The window deletes
// itself on close.
PinConfirm::PinConfirm(QWidget* parent)
    : TkWnd_Base(parent), m_wait(std::make_shared<tokprompt::NoticeWait>())
{
    setObjectName("PinConfirm");
    textEdit = new QTextEdit(this);
    textEdit->setObjectName("textEdit");
    textEdit->setGeometry(0, 0, 391, 381);
    RefreshUI();
    setAttribute(Qt::WA_DeleteOnClose);
    applyWindowConventions(385, 355);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &PinConfirm::checkclose);
    m_timer->start(200);
}

PinConfirm::~PinConfirm() = default;

void PinConfirm::RefreshUI() { setWindowTitle(QCoreApplication::translate("PinConfirm", "Dialog")); }

int PinConfirm::SetMsg(const tokprompt::tagPopMsgStruct* msg)
{
    TkWnd_Base::SetMsg(msg);
    startNoticeWait(m_wait, true);
    m_tries = static_cast<int>(msg->param);
    setWindowIcon(QIcon(":/res/oem_logo.ico"));
    setWindowTitle(TK_TEXT("Ostra农信USBKey"));
    QString html;
    switch (msg->subCode & 0xFF) {
    case popup::NOTICE_TRIES_LEFT:
        setFixedSize(385, 335);
        html = tokprompt::html::triesParagraph(m_tries);
        break;
    case popup::NOTICE_CHANGE_PIN:
        setFixedSize(385, 315);
        html = tokprompt::html::changeParagraph();
        break;
    // Other codes keep the 355-pixel height set in the constructor and show only the button list
    // and picture.
    default:
        break;
    }
    html += tokprompt::html::buttons() + tokprompt::html::picture();
    textEdit->setHtml(html);
    textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    tokprompt::sendStatus(popup::POP_STATUS_OK);
    return 0;
}

void PinConfirm::checkclose()
{
    if (m_wait->ended()) closeOwn();
}
