// SPDX-License-Identifier: Apache-2.0
// Manager tool: the main window's construction, tray icon, refresh and tree.
#include "manager/Form.h"

#include "manager/TkNode.h"
#include "manager/admin_boxes.h"
#include "ui_Form.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTimer>

// Starts at 0, so the first rebuild never shows the removal notice.
int Devsize = 0;

namespace {

/// Role under which every row carries its record.
constexpr int kNodeRole = Qt::UserRole + 1;
const char kToolName[] = "Ostra农村信用社网上银行证书管理工具(Vornica)";

}  // namespace

// Outside any namespace: the resource initialiser is a global function.
static void initResources() { Q_INIT_RESOURCE(tokenadmin); }

Form::Form(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Form>())
{
    initResources();
    qRegisterMetaType<TkNode*>("TkNode*");
    ui->setupUi(this);
    setFixedSize(410, 390);
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setupTrayIcon();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // The timer must exist before RefreshDev: rebuild can call SetInitPin, whose startOperation
    // starts this timer.
    m_resultTimer = new QTimer(this);
    connect(m_resultTimer, &QTimer::timeout, this, &Form::timer_asynReturn);
    RefreshDev();
}

// The order matters: stop polling, join the workers, detach the model from the view before
// deleting it, and only then close and free the token records the rows point to.
Form::~Form()
{
    m_resultTimer->stop();
    joinWorkers();
    if (ui->treeView_Cert->model()) ui->treeView_Cert->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    releaseDevNodeList();
}

QTreeView* Form::tree() const { return ui->treeView_Cert; }

QPushButton* Form::button(const char* objectName) const
{
    return findChild<QPushButton*>(QString::fromLatin1(objectName));
}

void Form::setupTrayIcon()
{
    // Without a system tray m_tray stays null, and every later use checks for that.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/res/vorn-pelta-native.ico")), this);
    m_tray->setToolTip(QString::fromUtf8(kToolName));
    auto* menu = new QMenu(this);
    connect(menu->addAction(QString::fromUtf8(kToolName)), &QAction::triggered, this,
            &Form::showWindow);
    connect(menu->addAction(QStringLiteral("退出")), &QAction::triggered, qApp,
            &QCoreApplication::quit);
    m_tray->setContextMenu(menu);
    // A single click or a double click shows the window; the context menu is handled by the menu
    // set above.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) showWindow();
    });
}

void Form::showWindow()
{
    show();
    raise();
    activateWindow();
}

void Form::enterBusy() { ++m_busy; }

void Form::leaveBusy()
{
    // Acts only when the count drops to 0 and a refresh is waiting. For example, a refresh asked
    // for during the change-PIN dialog sets m_refreshPending; the dialog's BusyScope then takes
    // m_busy from 1 to 0 and schedules the call.
    if (--m_busy > 0 || !m_refreshPending) return;
    // Run the refresh that waited once the current call stack has unwound.
    QTimer::singleShot(0, this, [this]() {
        // Checked again because a new busy section may have begun before the deferred call ran.
        if (m_busy > 0 || !m_refreshPending) return;
        const bool show = m_showPending;
        m_refreshPending = m_showPending = false;
        RefreshDev();
        if (show) showWindow();
    });
}

void Form::RefreshDev()
{
    if (m_busy > 0) {
        m_refreshPending = true;
        return;
    }
    // Holding the window busy across rebuild means refreshes asked for by its own SetInitPin
    // dialogs are deferred, not recursive, and run once when this scope ends.
    BusyScope hold(*this);
    rebuild();
}

void Form::RefreshDevAndShow()
{
    if (m_busy > 0) {
        // The show request waits with the refresh, so both run together later.
        m_refreshPending = m_showPending = true;
        return;
    }
    RefreshDev();
    showWindow();
}

void Form::on_btn_RefreshList_clicked() { RefreshDev(); }

void Form::rebuild()
{
    (void)RefreshDevNodeList();  // the tree shows whatever was listed
    const int count = static_cast<int>(DevNode::s_DevNodeList.size());
    m_tokenCount = count;
    if (m_tray) m_tray->setVisible(count > 0);
    if (count == 0) hide();
    // A drop from the previous count hides the window and tray even when tokens remain: going from
    // 2 tokens to 1 shows the notice and hides both.
    if (count < Devsize) {
        admin::showBox(QMessageBox::Information, QStringLiteral("提示"),
                       QStringLiteral("Ostra农信USBKey已移除"), this);
        if (m_tray) m_tray->hide();
        hide();
    }
    Devsize = count;
    fillTree();
    for (DevNode* node : DevNode::s_DevNodeList) {
        // Only a result of exactly 1 starts the initial-PIN dialog; error codes from isDefaultPin
        // skip the token.
        if (node->label[0] != '\0' && node->isDefaultPin() == 1) SetInitPin(node->hDev);
    }
    if (count > 0) {
        enableButtons();
    } else {
        disableButtons();
    }
}

// The new model is complete before the swap, and the old one is deleted only after the view uses
// the new one. The retired records it pointed to can then be freed. Tokens with an empty label get
// no row.
void Form::fillTree()
{
    auto* model = new QStandardItemModel(ui->treeView_Cert);
    const QIcon certIcon(QStringLiteral(":/res/cert.ico"));
    for (DevNode* node : DevNode::s_DevNodeList) {
        if (node->label[0] == '\0') continue;
        auto* row = new QStandardItem(QString::fromUtf8(node->label));
        row->setData(QVariant::fromValue<TkNode*>(node), kNodeRole);
        for (CertNode* cert : node->certs) {
            auto* child = new QStandardItem(certIcon, QString::fromUtf8(cert->holder));
            child->setData(QVariant::fromValue<TkNode*>(cert), kNodeRole);
            row->appendRow(child);
        }
        model->appendRow(row);
    }
    QStandardItemModel* old = m_model;
    ui->treeView_Cert->setModel(model);
    m_model = model;
    delete old;
    // The tree no longer shows the records of earlier lists.
    DevNode::freeRetired();
    ui->treeView_Cert->expandAll();
    // Selecting the first row gives enableButtons a current index to follow.
    if (model->rowCount() > 0) ui->treeView_Cert->setCurrentIndex(model->index(0, 0));
}

namespace {

TkNode* nodeOf(const QModelIndex& index)
{
    // An invalid index, such as no selection, yields null, which callers treat as no record.
    if (!index.isValid()) return nullptr;
    return index.data(kNodeRole).value<TkNode*>();
}

}  // namespace

Handle Form::getSelectedDev() const
{
    TkNode* node = nodeOf(ui->treeView_Cert->currentIndex());
    // A default Handle is returned when the selection is a certificate or nothing.
    if (!node || node->type() != TkNode::TYPE_DEV) return Handle();
    return static_cast<DevNode*>(node)->hDev;
}

void Form::followRow(const QModelIndex& index)
{
    TkNode* node = nodeOf(index);
    // With no record the type is 0, so all three buttons are disabled.
    const int type = node ? node->type() : 0;
    ui->btn_ChangePIN->setEnabled(type == TkNode::TYPE_DEV);
    ui->btn_ChangeTokenName->setEnabled(type == TkNode::TYPE_DEV);
    ui->btn_ShowCert->setEnabled(type == TkNode::TYPE_CERT);
}

void Form::enableButtons()
{
    const QModelIndex current = ui->treeView_Cert->currentIndex();
    // With no current index the buttons keep their previous state.
    if (current.isValid()) followRow(current);
}

void Form::disableButtons()
{
    ui->btn_ChangePIN->setEnabled(false);
    ui->btn_ChangeTokenName->setEnabled(false);
    ui->btn_ShowCert->setEnabled(false);
}

void Form::on_treeView_Cert_clicked(const QModelIndex& index) { followRow(index); }

void Form::on_treeView_Cert_doubleClicked(const QModelIndex& index) { showCert(index); }

void Form::on_btn_ShowCert_clicked() { showCert(ui->treeView_Cert->currentIndex()); }

void Form::showCert(const QModelIndex& index)
{
    TkNode* node = nodeOf(index);
    if (!node || node->type() != TkNode::TYPE_CERT) return;
    const auto* cert = static_cast<const CertNode*>(node);
    const QString text = QStringLiteral("持有者: %1\n颁发者: %2\n开始日期: %3\n截止日期: %4")
                             .arg(QString::fromUtf8(cert->holder), QString::fromUtf8(cert->issuerOrg),
                                  QString::fromUtf8(cert->startDate), QString::fromUtf8(cert->endDate));
    // The text is built before the box, and while the box is open any refresh waits.
    BusyScope hold(*this);
    admin::showBox(QMessageBox::Information, QStringLiteral("证书信息"), text, this);
}
