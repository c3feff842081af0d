// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the change-PIN dialog (request 114). Old PIN, new PIN and
// its confirmation; the answer carries the old and the new PIN's transport
// blocks, or a cancel status.
#pragma once

#include <memory>

#include "prompt/pinentry/SecurePinEntry.h"
#include "prompt/windows/PinRequest.h"
#include "prompt/windows/TkWnd_Base.h"

class Ui_ChangePinDlg;

class ChangePinDlg : public TkWnd_Base {
    Q_OBJECT
public:
    explicit ChangePinDlg(QWidget* parent = nullptr);
    ~ChangePinDlg() override;

    int SetMsg(const tokprompt::tagPopMsgStruct* msg) override;
    int exec() override;
    void RefreshUI() override;
    void clearUserInput();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void updateOk();

private:
    QString refusal(const ByteArray& oldPin, const ByteArray& newPin, const ByteArray& again) const;

    std::unique_ptr<Ui_ChangePinDlg> ui;
    tok::pinentry::SecurePinEntry* m_entry;
    tokprompt::PinRequest m_request;
};
