// SPDX-License-Identifier: Apache-2.0
// Manager tool: the main window. A tree of the inserted tokens and their
// certificates, buttons to refresh, change the PIN, rename a token and show
// a certificate, and the tray icon through which the hidden window is
// reached. All of it runs on the main thread; background threads only queue
// RefreshDev / RefreshDevAndShow by name.
//
// A refresh closes and reopens every token and replaces the tree. One that
// is asked for while a modal dialog or box of the window runs, or while a
// PIN operation is under way, waits until that is over and then runs once.
#pragma once

#include "manager/PinOperation.h"
#include "token/types/Handle.h"

#include <QModelIndex>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace Ui {
class Form;
}
class QStandardItemModel;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class QPushButton;

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    /// Number of tokens in the last rebuilt list; read by the hot-plug thread.
    int tokenCount() const { return m_tokenCount.load(); }

    void SetInitPin(Handle dev);
    Handle getSelectedDev() const;
    void enableButtons();
    void disableButtons();
    void setupTrayIcon();

    QTreeView* tree() const;
    QPushButton* button(const char* objectName) const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    /// True while a modal dialog or a PIN operation holds refreshes back.
    bool busy() const { return m_busy > 0; }

public slots:
    void RefreshDev();
    void RefreshDevAndShow();
    void showWindow();

private slots:
    void on_btn_RefreshList_clicked();
    void on_btn_ChangePIN_clicked();
    void on_btn_ChangeTokenName_clicked();
    void on_btn_ShowCert_clicked();
    void on_treeView_Cert_clicked(const QModelIndex& index);
    void on_treeView_Cert_doubleClicked(const QModelIndex& index);
    void timer_asynReturn();

private:
    friend class BusyScope;
    void enterBusy();
    void leaveBusy();
    void rebuild();
    void fillTree();
    void followRow(const QModelIndex& index);
    void showCert(const QModelIndex& index);
    void startOperation(admin::ThreadParam* order);
    void joinWorkers();

    std::unique_ptr<Ui::Form> ui;
    QStandardItemModel* m_model = nullptr;
    QTimer* m_resultTimer;
    QSystemTrayIcon* m_tray = nullptr;
    std::atomic<int> m_tokenCount{0};

    admin::OperationMailbox m_mailbox;
    std::vector<std::thread> m_workers;
    int m_runningOps = 0;
    int m_busy = 0;
    bool m_refreshPending = false;
    bool m_showPending = false;
};

/// Holds the window's refreshes back for as long as it lives.
class BusyScope {
public:
    explicit BusyScope(Form& f) : m_form(f) { m_form.enterBusy(); }
    ~BusyScope() { m_form.leaveBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Form& m_form;
};

/// Token count of the previous refresh (the removal notice compares to it).
extern int Devsize;
