// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the PIN entry dialog of the PIN requests (113, 117). It
// asks for the user PIN, answers one PIN transport block on OK and a
// cancel status on Cancel, exactly once.
#pragma once

#include <memory>

#include "prompt/pinentry/SecurePinEntry.h"
#include "prompt/windows/PinRequest.h"
#include "prompt/windows/TkWnd_Base.h"

class Ui_GetUserPin;

class GetUserPin : public TkWnd_Base {
    Q_OBJECT
public:
    explicit GetUserPin(QWidget* parent = nullptr);
    ~GetUserPin() override;

    int SetMsg(const tokprompt::tagPopMsgStruct* msg) override;
    int exec() override;
    void RefreshUI() override;
    void clearUserInput();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void updateOk();

private:
    void refuseLength();

    std::unique_ptr<Ui_GetUserPin> ui;
    tok::pinentry::SecurePinEntry* m_entry;
    tokprompt::PinRequest m_request;
};
