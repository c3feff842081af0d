// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the key-screen confirmation (request 119): asks the user
// to check the transaction on the token's screen and answer with the
// token's buttons, with a countdown. Answered at once; the closing command
// is answered once the window has closed. A requester that is gone closes
// it without an answer (NoticeWait.h).
#pragma once

#include <QTimer>
#include <memory>

#include "prompt/windows/NoticeWait.h"
#include "prompt/windows/TkWnd_Base.h"

class QLabel;
class QTextEdit;

class XmlShow : public TkWnd_Base {
    Q_OBJECT
public:
    explicit XmlShow(QWidget* parent = nullptr);
    ~XmlShow() override;

    int SetMsg(const tokprompt::tagPopMsgStruct* msg) override;
    void RefreshUI() override;
    bool closeRequested() const { return m_wait->closeRequested.load(); }
    /// Stores a pointer that nothing reads.
    void SetClose(int* p) { m_closeTarget = p; }

public slots:
    void checkclose();
    void updateCountdown();
    /// Never connected: the window has no child of that name.
    void on_scrollArea_destroyed() {}

private:
    QTextEdit* textEdit;
    QLabel* label;
    QTimer* m_closeTimer;
    int m_countdown = 60;
    QTimer* m_countdownTimer;
    std::shared_ptr<tokprompt::NoticeWait> m_wait;
    int* m_closeTarget = nullptr;
};
