// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the first-PIN dialog (request 115) of a token that still
// has its initial PIN. New PIN twice; the answer carries its transport
// block, or a cancel status once the user confirms leaving.
#pragma once

#include <memory>

#include "prompt/pinentry/SecurePinEntry.h"
#include "prompt/windows/PinRequest.h"
#include "prompt/windows/TkWnd_Base.h"

class Ui_KeyInitDlg;

class KeyInitDlg : public TkWnd_Base {
    Q_OBJECT
public:
    explicit KeyInitDlg(QWidget* parent = nullptr);
    ~KeyInitDlg() override;

    int SetMsg(const tokprompt::tagPopMsgStruct* msg) override;
    int exec() override;
    void RefreshUI() override;
    void clearUserInput();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void updateOk();

private:
    QString refusal(const ByteArray& pin, const ByteArray& again) const;

    std::unique_ptr<Ui_KeyInitDlg> ui;
    tok::pinentry::SecurePinEntry* m_entry;
    tokprompt::PinRequest m_request;
};
