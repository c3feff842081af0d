// SPDX-License-Identifier: Apache-2.0
// The manager tool's main window against emulated tokens, offscreen: the
// tree and the buttons that follow it, the certificate box, the results of
// PIN operations (success, cancelled, wrong PIN, failures), the initial-PIN
// dialog at start-up, renaming, the removal notice, and refreshes that wait
// for a dialog or an operation instead of rebuilding the list under it.
#include "tests/manager/admin_fixture.h"

#include "manager/PinOperation.h"
#include "sim/popup/Responder.h"
#include "token/popup/popup_paths.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

namespace {

using admintest::AdminTest;
using admintest::ModalDriver;
using admintest::waitUntil;

// The tree's items carry their node pointer under this role, and nodeAt reads it back so a row can
// be compared with an entry of DevNode::s_DevNodeList.
constexpr int kNodeRole = Qt::UserRole + 1;

// An index that holds no node under kNodeRole gives a null pointer, since QVariant::value returns
// a default-constructed value then.
TkNode* nodeAt(const QModelIndex& i) { return i.data(kNodeRole).value<TkNode*>(); }

// Flattens each recorded box into "title|text" in the order the driver met them, so a whole run of
// boxes compares against one QStringList.
QStringList boxTexts(const ModalDriver& d)
{
    QStringList out;
    for (const auto& b : d.boxes) out << b.title + "|" + b.text;
    return out;
}

// Sends real key events to the field found by object name, with focus set first, so the text
// arrives the way typing would bring it.
void typeInto(QWidget* dlg, const char* field, const QString& text)
{
    auto* edit = dlg->findChild<QLineEdit*>(field);
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

void click(QWidget* w, const char* button) { w->findChild<QPushButton*>(button)->click(); }

/// Script for the change-PIN dialog: both PINs typed, then OK.
ModalDriver::Script changePinScript(const QString& oldPin, const QString& newPin)
{
    // Both PINs are captured by value, because the driver runs the script later from a zero-delay
    // timer, after this function has returned.
    return [=](QWidget* dlg) {
        typeInto(dlg, "lineEdit_oldPin", oldPin);
        typeInto(dlg, "lineEdit_newPin1", newPin);
        // The new PIN goes in twice, once into the confirmation field.
        typeInto(dlg, "lineEdit_newPin2", newPin);
        click(dlg, "btn_OK");
    };
}

// Each row gives an operation type and result code with the title and text the window must show
// for them.
TEST(AdminOperationResults, EveryResultIsShownWithItsText)
{
    using admin::describeOperation;
    struct Case {
        int type;
        int result;
        const char* title;
        const char* text;
    } cases[] = {
        {3, 0, "修改USBKey密码", "修改USBKey密码成功！"},
        {2, 0, "设置USBKey初始密码", "设置USBKey初始密码成功！"},
        {1, 0, "初始化USBKey", "初始化成功，默认密码为 \"60917253\""},
        {3, 0x8101, "修改USBKey密码", "用户已取消"},  // cancelled in the pop-up program
        {3, 0x8102, "修改USBKey密码", "用户已取消"},  // refused on the token
        {3, 0x8103, "修改USBKey密码", "原密码输入错误，修改密码失败"},
        {2, 0x8105, "设置USBKey初始密码", "原密码输入错误，修改密码失败"},
        {3, -1, "修改USBKey密码", "原密码输入错误，修改密码失败"},  // never silent
        {2, 0x8100, "设置USBKey初始密码", "原密码输入错误，修改密码失败"},
    };
    // Every row must produce a visible box.
    for (const Case& c : cases) {
        const admin::OperationOutcome o = describeOperation({c.type, c.result});
        EXPECT_TRUE(o.show) << c.type << "/" << c.result;
        EXPECT_EQ(o.title.toStdString(), c.title);
        // The result is streamed in hex, so a failing row is reported in the same form as the
        // table, for example 8103.
        EXPECT_EQ(o.text.toStdString(), c.text) << c.type << "/" << std::hex << c.result;
        // Only row {1, 0} expects a refresh after the box; {3, 0} and {2, 0} succeed without one.
        EXPECT_EQ(o.refreshAfter, c.type == 1 && c.result == 0);
    }
    // Types 0 and 4 fall outside the table's three types and must show nothing, even with a result
    // code the table maps to a message.
    EXPECT_FALSE(describeOperation({0, 0}).show);
    EXPECT_FALSE(describeOperation({4, 0x8103}).show);
}

TEST_F(AdminTest, TheTreeListsTokensAndCertificatesAndTheButtonsFollowIt)
{
    // plug(1) adds a second token, so the top level has two rows; only token 0 receives a
    // certificate, which leaves row 1 without children.
    plug(1);
    // Subject CN and issuer O are chosen here so the certificate box can be checked against them;
    // the size is left at 0, so the DER comes out at its natural length.
    fill(0, {{admintest::makeCert({"Li Si", "Ostra CA", "20240305000000Z", "20290106000000Z", 0}), {}}});
    ModalDriver driver;
    Form form;
    QTreeView* tree = form.tree();
    QAbstractItemModel* model = tree->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(form.tokenCount(), 2);
    // Tokens are top-level rows and their certificates are child rows, so (0, 0, token) is the
    // first certificate of the first token.
    const QModelIndex token = model->index(0, 0), cert = model->index(0, 0, token);
    EXPECT_EQ(token.data().toString(), "SAVIX Ukey");
    EXPECT_EQ(cert.data().toString(), "Li Si");
    EXPECT_EQ(nodeAt(token), DevNode::s_DevNodeList[0]);
    EXPECT_EQ(nodeAt(cert), DevNode::s_DevNodeList[0]->certs[0]);
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 0);
    // Once the form is built, the first token is expanded and current, so getSelectedDev already
    // returns its handle.
    EXPECT_TRUE(tree->isExpanded(token));
    EXPECT_EQ(tree->currentIndex(), token);
    EXPECT_TRUE(form.getSelectedDev() == DevNode::s_DevNodeList[0]->hDev);

    auto enabled = [&](const char* b) { return form.button(b)->isEnabled(); };
    // With a token current, the PIN and rename buttons are on and the certificate button is off;
    // selecting a certificate reverses all three.
    EXPECT_TRUE(enabled("btn_ChangePIN") && enabled("btn_ChangeTokenName") && !enabled("btn_ShowCert"));
    tree->setCurrentIndex(cert);
    // The slot is invoked by name, so the click handler runs without synthesised mouse events.
    QMetaObject::invokeMethod(&form, "on_treeView_Cert_clicked", Q_ARG(QModelIndex, cert));
    EXPECT_TRUE(!enabled("btn_ChangePIN") && !enabled("btn_ChangeTokenName") && enabled("btn_ShowCert"));
    // With a certificate selected, no device counts as selected, so the handle is invalid.
    EXPECT_FALSE(form.getSelectedDev().isValid());
    // Refresh and the initial-PIN button stay enabled whatever is selected.
    EXPECT_TRUE(enabled("btn_RefreshList") && enabled("btn_InitPin"));

    // A double-click on a token row, not a certificate, must open no box.
    QMetaObject::invokeMethod(&form, "on_treeView_Cert_doubleClicked", Q_ARG(QModelIndex, token));
    EXPECT_TRUE(driver.boxes.empty());
    form.button("btn_InitPin")->click();  // has no handler
    form.button("btn_ShowCert")->click();
    ASSERT_EQ(driver.boxes.size(), 1u);
    // The dates come from the spec without leading zeros: 20240305000000Z shows as 2024-3-5 and
    // 20290106000000Z as 2029-1-6.
    EXPECT_EQ(boxTexts(driver)[0],
              "证书信息|持有者: Li Si\n颁发者: Ostra CA\n开始日期: 2024-3-5\n截止日期: 2029-1-6");
    EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Information);
}

TEST_F(AdminTest, PinChangeResultsAreShownAsTheyCame)
{
    ModalDriver driver;
    Form form;
    struct Case {
        const char* name;
        ModalDriver::Script script;
        QStringList boxes;
    } cases[] = {
        {"wrong old PIN", changePinScript("xyz789", "abc456"),
         {"修改该USBKey密码|您设置的密码强度为：中", "修改USBKey密码|原密码输入错误，修改密码失败"}},
        {"cancelled in the dialog", [](QWidget* d) { click(d, "btn_Cancel"); },
         {"修改密码|操作已取消"}},
        // Closed by the title bar: no PINs, so the library asks the pop-up
        // program, where the user cancels.
        {"cancelled in the pop-up program", [](QWidget* d) { d->close(); },
         {"修改USBKey密码|用户已取消"}},
        {"success", changePinScript(kPin, "abc456"),
         {"修改该USBKey密码|您设置的密码强度为：中", "修改USBKey密码|修改USBKey密码成功！"}},
    };
    // The four cases share one form; success comes last, so the check after the loop sees its new
    // PIN.
    for (Case& c : cases) {
        driver.boxes.clear();
        // One script is queued per click, and the driver hands it to the next dialog named
        // ChangePin.
        driver.onDialog("ChangePin", c.script);
        form.button("btn_ChangePIN")->click();
        // The wait also needs !form.busy(), so the next case never clicks while the form still
        // reports an operation under way.
        ASSERT_TRUE(waitUntil([&] { return int(driver.boxes.size()) == c.boxes.size() && !form.busy(); }))
            << c.name;
        EXPECT_EQ(boxTexts(driver), c.boxes) << c.name;
    }
    // A ChangePin dialog without a script would have been rejected by the driver and listed here.
    EXPECT_TRUE(driver.unscripted().empty());
    // The token took the new PIN.
    UKeyPin pin;
    pin = ByteArray("abc456");
    // The new PIN is checked on token 0 directly through T_VerifyPin, independent of what the
    // boxes said.
    EXPECT_EQ(T_VerifyPin(DevNode::s_DevNodeList[0]->hDev, pin).code(), 0);
}

TEST_F(AdminTest, ATokenOnItsFactoryPinAsksForTheFirstPinAtStartUp)
{
    plug(1, false);
    ModalDriver driver;
    // The script is queued before Form is built, because the dialog comes up while the form is
    // being constructed.
    driver.onDialog("InitPindlg", [](QWidget* d) {
        typeInto(d, "lineEdit_newPin1", "new123");
        typeInto(d, "lineEdit_newPin2", "new123");
        click(d, "pushButton_ok");
    });
    Form form;
    ASSERT_TRUE(waitUntil([&] { return driver.boxes.size() == 2 && !form.busy(); }));
    EXPECT_EQ(boxTexts(driver), (QStringList{"修改该USBKey密码|您设置的密码强度为：中",
                                             "设置USBKey初始密码|设置USBKey初始密码成功！"}));
    bool stillDefault = true;
    // The flag is read from the emulated card itself, not through the tool.
    bus().withCard(1, [&](tokemu::Card& c) { stillDefault = c.defaultPinFlag(); });
    EXPECT_FALSE(stillDefault);

    // Declined: nothing is changed, and the next refresh asks again.
    driver.boxes.clear();
    // Puts token 1 back on the default user PIN with its flag set, so the next refresh treats it
    // as not yet set.
    setUserPin(1, tok::settings::kDefaultUserPin, true);
    driver.onDialog("InitPindlg", [](QWidget* d) { click(d, "pushButton_cancel"); });
    // A plain refresh is enough to bring the dialog up again; cancelling it yields a single box.
    form.RefreshDev();
    ASSERT_TRUE(waitUntil([&] { return driver.boxes.size() == 1 && !form.busy(); }));
    EXPECT_EQ(boxTexts(driver), QStringList{"设置初始密码|操作已取消"});
}

TEST_F(AdminTest, ARefreshWaitsForTheRenameDialogAndThenShowsTheNewName)
{
    ModalDriver driver;
    Form form;
    const QAbstractItemModel* before = form.tree()->model();
    bool rebuiltUnderTheDialog = true;
    driver.onDialog("ChangeTokenNameDlg", [&](QWidget* d) {
        // Called while the dialog is still open, so the refresh has to be held back until the
        // dialog closes.
        form.RefreshDev();  // as the hot-plug thread would ask for it
        // A changed model pointer or any retired node at this moment would mean the list was
        // rebuilt under the open dialog.
        rebuiltUnderTheDialog = form.tree()->model() != before || !DevNode::s_retired.empty();
        d->findChild<QLineEdit*>("lineEdit")->insert(QString::fromUtf8("新名字"));
        click(d, "btn_OK");
    });
    form.button("btn_ChangeTokenName")->click();
    EXPECT_FALSE(rebuiltUnderTheDialog);
    // The held refresh runs once the dialog closes and replaces the model; a successful rename
    // shows no box.
    ASSERT_TRUE(waitUntil([&] { return form.tree()->model() != before; }));
    EXPECT_EQ(form.tree()->model()->index(0, 0).data().toString(), QString::fromUtf8("新名字"));
    EXPECT_TRUE(driver.boxes.empty());

    // Refused by the token (no room for the name), and cancelled.
    driver.onDialog("ChangeTokenNameDlg", [](QWidget* d) {
        // 40 characters are more than the token takes, so this rename ends in the error box.
        d->findChild<QLineEdit*>("lineEdit")->insert(QString(40, 'n'));
        click(d, "btn_OK");
    });
    // Each click runs its dialog and any box modally before it returns, so the next script can be
    // queued after it.
    form.button("btn_ChangeTokenName")->click();
    driver.onDialog("ChangeTokenNameDlg", [](QWidget* d) { d->close(); });
    form.button("btn_ChangeTokenName")->click();
    EXPECT_EQ(boxTexts(driver), (QStringList{"错误|修改UKEY名称失败", "修改UKEY名称|已取消"}));
}

TEST_F(AdminTest, ARefreshWaitsForARunningPinOperation)
{
    // A pop-up program that answers only when the test lets it: the PIN
    // change stays under way until then.
    popup::PopupConfig config = popup::popupConfig();
    // The pop-up paths point at a private directory under base_, where the Responder below
    // listens.
    config.dir = base_ + "/held";
    config.openWaitMs = 20000;
    popup::setPopupConfig(config);
    popsim::Responder held(config.dir);
    ASSERT_TRUE(held.ready());
    // A change reply from kPin to abc456 is queued but not sent until serveOne.
    held.pushPin(popsim::Action::changeReply(kPin, "abc456"));

    ModalDriver driver;
    Form form;
    const QAbstractItemModel* before = form.tree()->model();
    // Closing the dialog supplies no PINs, so the operation waits on the held pop-up and the form
    // stays busy.
    driver.onDialog("ChangePin", [](QWidget* d) { d->close(); });  // the pop-up asks instead
    form.button("btn_ChangePIN")->click();
    EXPECT_TRUE(form.busy());
    // Both a direct refresh and a queued RefreshDevAndShow arrive during the operation; neither
    // may replace the model or retire nodes.
    form.RefreshDev();
    QMetaObject::invokeMethod(&form, "RefreshDevAndShow", Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.tree()->model(), before);
    EXPECT_TRUE(DevNode::s_retired.empty());

    // Releasing the reply ends the operation; the refresh that was waiting then rebuilds the
    // model.
    ASSERT_TRUE(held.serveOne(15000));
    ASSERT_TRUE(waitUntil([&] { return form.tree()->model() != before; }));
    EXPECT_EQ(boxTexts(driver), QStringList{"修改USBKey密码|修改USBKey密码成功！"});
    EXPECT_TRUE(form.isVisible());  // the waiting refresh also showed the window
}

TEST_F(AdminTest, RemovingATokenShowsTheNoticeAndHidesTheWindow)
{
    plug(1);
    ModalDriver driver;
    Form form;
    form.show();
    ASSERT_EQ(form.tokenCount(), 2);
    bus().remove(1);
    form.RefreshDev();
    // A single notice comes for the removed token.
    EXPECT_EQ(boxTexts(driver), QStringList{"提示|Ostra农信USBKey已移除"});
    // The notice has a parent widget.
    EXPECT_TRUE(driver.boxes[0].hasParent);
    EXPECT_FALSE(form.isVisible());  // although one token remains
    EXPECT_EQ(form.tokenCount(), 1);
    EXPECT_EQ(form.tree()->model()->rowCount(), 1);

    // Removing the last token empties the tree, and all three selection-bound buttons turn off.
    bus().remove(0);
    form.RefreshDev();
    EXPECT_EQ(form.tokenCount(), 0);
    EXPECT_EQ(form.tree()->model()->rowCount(), 0);
    EXPECT_FALSE(form.button("btn_ChangePIN")->isEnabled());
    EXPECT_FALSE(form.button("btn_ChangeTokenName")->isEnabled());
    EXPECT_FALSE(form.button("btn_ShowCert")->isEnabled());
}

}  // namespace
