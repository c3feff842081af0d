// SPDX-License-Identifier: Apache-2.0
// Manager tool: the main window's operations: change the PIN, set the first
// PIN, rename a token, and the results of PIN operations.
#include "manager/ChangePin.h"
#include "manager/ChangeTokenNameDlg.h"
#include "manager/Form.h"
#include "manager/InitPindlg.h"
#include "manager/admin_boxes.h"
#include "token/api/T_interface.h"

#include <QTimer>

using admin::ThreadParam;

namespace {

constexpr int kResultPollMs = 20;

void cancelledBox(const QString& title)
{
    admin::showBox(QMessageBox::NoIcon, title, QStringLiteral("操作已取消"), nullptr);
}

}  // namespace

void Form::on_btn_ChangePIN_clicked()
{
    BusyScope hold(*this);
    PinText oldPin, newPin;
    int rc;
    {
        ChangePin dlg(oldPin, newPin);
        rc = dlg.exec();
    }
    if (rc == ChangePin::RESULT_CANCEL) {
        cancelledBox(QStringLiteral("修改密码"));
        return;
    }
    // Closed without OK leaves both texts empty: the token library then asks
    // the user through the pop-up program.
    startOperation(new ThreadParam(admin::OP_CHANGE_PIN, getSelectedDev(), oldPin.text, newPin.text));
}

void Form::SetInitPin(Handle dev)
{
    BusyScope hold(*this);
    PinText newPin;
    int rc;
    {
        InitPindlg dlg(newPin);
        rc = dlg.exec();
    }
    if (rc == InitPindlg::RESULT_CANCEL) {
        cancelledBox(QStringLiteral("设置初始密码"));
        return;
    }
    const Handle target = dev.isValid() ? dev : getSelectedDev();
    startOperation(new ThreadParam(admin::OP_SET_INITIAL_PIN, target, nullptr, newPin.text));
}

void Form::startOperation(ThreadParam* order)
{
    enterBusy();  // until its result has been shown
    ++m_runningOps;
    m_resultTimer->start(kResultPollMs);
    m_workers.emplace_back(admin::ThreadPop, order, std::ref(m_mailbox));
}

void Form::joinWorkers()
{
    for (std::thread& t : m_workers)
        if (t.joinable()) t.join();
    m_workers.clear();
}

void Form::timer_asynReturn()
{
    admin::OperationResult r{};
    if (!m_mailbox.take(r)) return;
    // Stopped while the box is up, so a further result waits for this one.
    m_resultTimer->stop();
    if (--m_runningOps == 0) joinWorkers();  // every worker has posted: each ends right after
    const admin::OperationOutcome outcome = admin::describeOperation(r);
    if (outcome.show) admin::showBox(QMessageBox::NoIcon, outcome.title, outcome.text, nullptr);
    if (m_runningOps > 0) m_resultTimer->start(kResultPollMs);
    leaveBusy();
    if (outcome.refreshAfter) QMetaObject::invokeMethod(this, "RefreshDev");
}

void Form::on_btn_ChangeTokenName_clicked()
{
    BusyScope hold(*this);
    ChangeTokenNameDlg dlg;
    dlg.exec();
    if (dlg.nameResult() != ChangeTokenNameDlg::RESULT_OK) {
        admin::showBox(QMessageBox::Information, QStringLiteral("修改UKEY名称"),
                       QStringLiteral("已取消"), this);
        return;
    }
    const QByteArray utf8 = dlg.enteredName().toUtf8();
    ByteArray name(reinterpret_cast<const unsigned char*>(utf8.constData()),
                   static_cast<unsigned int>(utf8.size()));
    if (T_SetTokenName(getSelectedDev(), name) != 0) {
        admin::showBox(QMessageBox::Information, QStringLiteral("错误"),
                       QStringLiteral("修改UKEY名称失败"), this);
        return;
    }
    // Runs once this operation is over (see BusyScope).
    RefreshDev();
}
