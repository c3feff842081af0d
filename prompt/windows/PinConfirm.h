// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the PIN notice (request 116), shown while the token waits
// for its button during a PIN check or change. Answered at once; closed by
// the requester's closing command, which its waiting thread answers, or
// without an answer once the requester is gone (NoticeWait.h).
#pragma once

#include <QTimer>
#include <memory>

#include "prompt/windows/NoticeWait.h"
#include "prompt/windows/TkWnd_Base.h"

class QTextEdit;

class PinConfirm : public TkWnd_Base {
    Q_OBJECT
public:
    explicit PinConfirm(QWidget* parent = nullptr);
    ~PinConfirm() override;

    int SetMsg(const tokprompt::tagPopMsgStruct* msg) override;
    void RefreshUI() override;
    bool closeRequested() const { return m_wait->closeRequested.load(); }
    /// Stores a pointer that nothing reads.
    void SetClose(int* p) { m_closeTarget = p; }

public slots:
    void checkclose();

private:
    QTextEdit* textEdit;
    QTimer* m_timer;
    int m_tries = 0;
    std::shared_ptr<tokprompt::NoticeWait> m_wait;
    int* m_closeTarget = nullptr;
};
