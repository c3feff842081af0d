// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the message box (request 118). The window itself is never
// shown: it carries the request and runs one box with the message chosen by
// the message code, then answers OK, or cancel for the box's Cancel.
#pragma once

#include "prompt/windows/TkWnd_Base.h"

class msgDlg : public TkWnd_Base {
    Q_OBJECT
public:
    explicit msgDlg(QWidget* parent = nullptr);

    int SetMsg(const tokprompt::tagPopMsgStruct* msg) override;
    int exec() override;
    void RefreshUI() override;

    /// The text and alignment of a code and parameter (free text: m_text).
    void messageFor(QString& text, Qt::Alignment& align) const;

private:
    QString m_text;
    qint32 m_code = 0;
    qint32 m_param = 0;
};
