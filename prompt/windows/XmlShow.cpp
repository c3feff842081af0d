// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the key-screen confirmation (see XmlShow.h).
#include "prompt/windows/XmlShow.h"

#include <QLabel>
#include <QTextEdit>

#include "prompt/core/prompt_channel.h"
#include "prompt/windows/notice_html.h"

// Builds the key-screen confirmation: fixed HTML instructions above a countdown label, a 1 s timer
// that counts the label down from 60, and a 200 ms timer that polls the shared NoticeWait. SetMsg
// starts the waiting thread with answerClose false, so checkclose replies to the closing command
// only after closeOwn. A requester that is gone ends the wait with no reply. The window deletes
// itself on close.
XmlShow::XmlShow(QWidget* parent)
    : TkWnd_Base(parent), m_wait(std::make_shared<tokprompt::NoticeWait>())
{
    setObjectName("XmlShow");
    textEdit = new QTextEdit(this);
    textEdit->setObjectName("textEdit");
    textEdit->setGeometry(0, 0, 391, 411);
    label = new QLabel(this);
    label->setObjectName("label");
    label->setGeometry(0, 410, 151, 21);
    RefreshUI();
    setWindowTitle(TK_TEXT("Ostra农信USBKey"));
    setWindowIcon(QIcon(":/res/oem_logo.ico"));
    applyWindowConventions(390, 436);

    using namespace tokprompt::html;
    textEdit->setHtml(screenParagraph() + buttons() + picture() + tip());
    textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    m_countdownTimer = new QTimer(this);
    connect(m_countdownTimer, &QTimer::timeout, this, &XmlShow::updateCountdown);
    m_countdownTimer->start(1000);
    m_closeTimer = new QTimer(this);
    connect(m_closeTimer, &QTimer::timeout, this, &XmlShow::checkclose);
    m_closeTimer->start(200);
    setAttribute(Qt::WA_DeleteOnClose);
}

XmlShow::~XmlShow() = default;

void XmlShow::RefreshUI()
{
    setWindowTitle(QCoreApplication::translate("XmlShow", "Dialog"));
    label->setText(QString());
}

int XmlShow::SetMsg(const tokprompt::tagPopMsgStruct* msg)
{
    TkWnd_Base::SetMsg(msg);
    startNoticeWait(m_wait, false);
    tokprompt::sendStatus(popup::POP_STATUS_OK);
    return 0;
}

void XmlShow::checkclose()
{
    // The null check lets the close and its reply happen only once, even if checkclose runs again.
    if (!m_wait->ended() || !m_closeTimer) return;
    m_closeTimer->stop();
    m_closeTimer->deleteLater();
    m_closeTimer = nullptr;
    closeOwn();
    // The answer to the closing command; a requester that is gone gets none.
    if (closeRequested()) tokprompt::sendStatus(popup::POP_STATUS_OK);
}

void XmlShow::updateCountdown()
{
    // Past zero the label stays at 0: the token's own wait decides the end.
    label->setText(QCoreApplication::translate("XmlShow", "剩余时间：%1秒").arg(m_countdown));
    if (m_countdown > 0) --m_countdown;
}
