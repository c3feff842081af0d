// SPDX-License-Identifier: Apache-2.0
// The manager tool's dialogs under the offscreen platform: the change-PIN
// dialog's key filter and OK rules, the initial-PIN dialog's OK rule and
// refusals, the rename dialog's results. Users are played with QTest key
// and mouse events; modal boxes are answered by the modal driver.
#include "manager/ChangePin.h"
#include "manager/ChangeTokenNameDlg.h"
#include "manager/InitPindlg.h"
#include "prompt/pinentry/SecurePinEntry.h"
#include "tests/manager/modal_driver.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using admintest::ModalDriver;

namespace {

/// Types text at the end of a PIN field. Beyond eight characters a field
/// takes no more at the end; the ninth and later replace a selected last
/// star, which keeps them before the last kept character.
void typeInto(QLineEdit* edit, const QString& text)
{
    // Focus first so the key clicks go through the field's own key handling and the dialog's
    // filter on it. end(false) puts the cursor after the kept characters without selecting
    // anything, because a character typed anywhere else is dropped (see the end of
    // editingKeysCannotMoveIntoTheOldPin).
    edit->setFocus();
    edit->end(false);
    // For "abc123xyz" the first run types "abc123xy"; the loop then handles only the 'z'.
    QTest::keyClicks(edit, text.left(8));
    for (int i = 8; i < text.size(); ++i) {
        // With eight stars shown, this selects the one star at position 7, and the next character
        // is typed over it.
        edit->setSelection(edit->text().size() - 1, 1);
        QTest::keyClicks(edit, text.mid(i, 1));
    }
}

// Searches every descendant by object name and returns nullptr when none matches.
QPushButton* buttonOf(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

// QTEST_MAIN runs each private slot in declaration order. A slot that has a _data partner runs
// once per row of that table.
class AdminDialogTest : public QObject {
    Q_OBJECT
private slots:
    void swallowedKeys_data();
    void swallowedKeys();
    void editingKeysCannotMoveIntoTheOldPin();
    void changePinOk_data();
    void changePinOk();
    void changePinCancelAndTitleBar();
    void initPinOkFollowsBothFields();
    void initPinRefusals_data();
    void initPinRefusals();
    void renameResults();
};

// Cursor-moving, selecting, clipboard and word-deleting keys are swallowed, and so are Home, End
// and Escape. Up, Down, plain Backspace, letters and Tab reach the field, so the user can still
// delete from the end and leave it.
void AdminDialogTest::swallowedKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("swallowed");
    // Modifiers are stored as int and turned back into Qt::KeyboardModifiers when each event is
    // built.
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, none = Qt::NoModifier;
    QTest::newRow("Ctrl+V paste") << int(Qt::Key_V) << ctrl << true;
    QTest::newRow("Ctrl+C copy") << int(Qt::Key_C) << ctrl << true;
    QTest::newRow("Ctrl+X cut") << int(Qt::Key_X) << ctrl << true;
    QTest::newRow("Ctrl+A select all") << int(Qt::Key_A) << ctrl << true;
    QTest::newRow("Shift+Left select") << int(Qt::Key_Left) << shift << true;
    QTest::newRow("Shift+End select") << int(Qt::Key_End) << shift << true;
    QTest::newRow("Ctrl+Backspace delete word") << int(Qt::Key_Backspace) << ctrl << true;
    QTest::newRow("Ctrl+Delete delete word") << int(Qt::Key_Delete) << ctrl << true;
    QTest::newRow("Home") << int(Qt::Key_Home) << none << true;
    QTest::newRow("End") << int(Qt::Key_End) << none << true;
    QTest::newRow("Left") << int(Qt::Key_Left) << none << true;
    QTest::newRow("Right") << int(Qt::Key_Right) << none << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << true;
    QTest::newRow("Up") << int(Qt::Key_Up) << none << false;
    QTest::newRow("Down") << int(Qt::Key_Down) << none << false;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << false;
    QTest::newRow("letter") << int(Qt::Key_A) << none << false;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << false;
}

void AdminDialogTest::swallowedKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, swallowed);
    // The free function is checked on its own first, and then the same key is checked through the
    // dialog's filter.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(isSwallowedPinKey(press), swallowed);

    // Through the dialog's filter: only the PIN fields are guarded.
    PinText oldPin, newPin;
    ChangePin dlg(oldPin, newPin);
    // Each of the three PIN fields must give the same answer as isSwallowedPinKey.
    for (auto f : {ChangePin::OLD_PIN, ChangePin::NEW_PIN, ChangePin::NEW_PIN_AGAIN}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(dlg.eventFilter(dlg.field(f), &e), swallowed);
    }
    QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    // The filter guards only the PIN fields: for the OK button it returns false even for a key the
    // fields swallow.
    QCOMPARE(dlg.eventFilter(buttonOf(&dlg, "btn_OK"), &e), false);
}

// The user cannot move the cursor into the kept characters nor paste: every
// character lands at the end and pasted text never arrives.
void AdminDialogTest::editingKeysCannotMoveIntoTheOldPin()
{
    PinText oldPin, newPin;
    ChangePin dlg(oldPin, newPin);
    dlg.show();
    QLineEdit* old = dlg.field(ChangePin::OLD_PIN);
    // Trace: "abc" gives three kept characters. Home and Left are swallowed, so the cursor stays
    // at the end and "d" makes "abcd". Ctrl+V is swallowed too, so the count stays 4.
    typeInto(old, "abc");
    QTest::keyClick(old, Qt::Key_Home);
    QTest::keyClick(old, Qt::Key_Left);
    QTest::keyClicks(old, "d");
    // The clipboard holds six characters, so a paste that got through would raise the count to 10,
    // not 4.
    QApplication::clipboard()->setText("123456");
    QTest::keyClick(old, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(dlg.entry().keptCount(ChangePin::OLD_PIN), 4u);
    QCOMPARE(old->text(), QString("****"));
    ByteArray pin;
    // decode returns the kept bytes, which are then compared as raw bytes and not through the star
    // text.
    QVERIFY(dlg.entry().decode(ChangePin::OLD_PIN, pin));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(pin.data()), int(pin.length())), QByteArray("abcd"));

    // A character typed with the cursor inside the kept ones is dropped.
    old->setCursorPosition(1);
    // setCursorPosition goes round the key filter and puts the cursor after the first star. The
    // 'x' typed there is dropped rather than inserted.
    QTest::keyClicks(old, "x");
    QCOMPARE(dlg.entry().keptCount(ChangePin::OLD_PIN), 4u);
}

// Each row gives the three entries, the message boxes expected in order as "title|text", and
// whether the dialog accepts. Refusals for length, mismatch and equality use title t. Strength
// verdicts use title s, and the weak one also adds the hint.
void AdminDialogTest::changePinOk_data()
{
    QTest::addColumn<QString>("oldPin");
    QTest::addColumn<QString>("newPin");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QStringList>("boxes");  // title|text of each box, in order
    QTest::addColumn<bool>("accepted");
    const QString t = "修改USBKey密码|", s = "修改该USBKey密码|";
    const QString hint = "（推荐密码组合为：大小写字母混合，或字母与数字混合）";
    QTest::newRow("old too short") << "abc12" << "abc123" << "abc123"
                                   << QStringList{t + "密码长度错误，请输入6-8位Ostra农信USBKey密码"} << false;
    // Here the new PIN and its repeat differ, yet the only box is the length one. So the length of
    // the repeat is checked before the two entries are compared.
    QTest::newRow("repeat too long") << "abc123" << "abc123xy" << "abc123xyz"
                                     << QStringList{t + "密码长度错误，请输入6-8位Ostra农信USBKey密码"} << false;
    QTest::newRow("mismatch") << "abc123" << "abc456" << "abc457"
                              << QStringList{t + "新密码前后输入不一致，请检查并重新设置"} << false;
    // "abc123" would rate medium, but the equality refusal comes first, so old-equals-new is
    // checked before strength.
    QTest::newRow("old equals new") << "abc123" << "abc123" << "abc123"
                                    << QStringList{t + "新旧密码不能相同，请检查并重新输入"} << false;
    // Digits only rate weak: the verdict box is shown and the change is refused.
    QTest::newRow("digits only: weak") << "abc123" << "135790" << "135790"
                                       << QStringList{s + "您设置的密码强度为：弱，不能进行修改，请重新设置密码" + hint}
                                       << false;
    // Lower case plus digits rate medium, one case plus digits plus a sign rate rather high, and
    // both cases plus digits plus a sign rate high. All three are accepted after their box.
    QTest::newRow("two classes: medium") << "abc123" << "abc456" << "abc456"
                                         << QStringList{s + "您设置的密码强度为：中"} << true;
    QTest::newRow("one case, digits, signs: rather high") << "abc123" << "ab#456" << "ab#456"
                                                          << QStringList{s + "您设置的密码强度为：较高"} << true;
    QTest::newRow("both cases, digits, signs: high") << "abc123" << "aB#456" << "aB#456"
                                                     << QStringList{s + "您设置的密码强度为：高"} << true;
}

void AdminDialogTest::changePinOk()
{
    QFETCH(QString, oldPin);
    QFETCH(QString, newPin);
    QFETCH(QString, again);
    QFETCH(QStringList, boxes);
    QFETCH(bool, accepted);

    // The driver answers each modal box and records its title, text, icon and whether it had a
    // parent.
    ModalDriver driver;
    PinText oldOut, newOut;
    ChangePin dlg(oldOut, newOut);
    bool clearedAfterRefusal = false;
    // A zero-delay timer runs the typing and clicking inside exec()'s event loop. Without it,
    // exec() would block before any input arrived.
    QTimer::singleShot(0, &dlg, [&] {
        typeInto(dlg.field(ChangePin::OLD_PIN), oldPin);
        typeInto(dlg.field(ChangePin::NEW_PIN), newPin);
        typeInto(dlg.field(ChangePin::NEW_PIN_AGAIN), again);
        buttonOf(&dlg, "btn_OK")->click();
        // An accepted dialog is already hidden. A refused one stays open, so the lambda checks
        // that it was cleared and then cancels it so that exec() returns.
        if (!dlg.isVisible()) return;
        // Refused: every field starts afresh, the old PIN too.
        clearedAfterRefusal = dlg.entry().keptCount(0) == 0 && dlg.entry().keptCount(1) == 0 &&
                              dlg.entry().keptCount(2) == 0 &&
                              dlg.field(ChangePin::OLD_PIN)->text().isEmpty();
        buttonOf(&dlg, "btn_Cancel")->click();
    });
    const int rc = dlg.exec();

    QStringList seen;
    for (const auto& b : driver.boxes) {
        seen << b.title + "|" + b.text;
        // Every box, refusal or verdict, is a warning box without a parent.
        QCOMPARE(b.icon, QMessageBox::Warning);
        QVERIFY(!b.hasParent);
    }
    QCOMPARE(seen, boxes);
    // Acceptance ends exec() with 0, not with QDialog::Accepted, and a refusal ends through Cancel
    // with RESULT_CANCEL.
    QCOMPARE(rc, accepted ? 0 : ChangePin::RESULT_CANCEL);
    if (accepted) {
        // On acceptance the outputs hold the typed PINs as UTF-8.
        QCOMPARE(QString::fromUtf8(oldOut.text), oldPin);
        QCOMPARE(QString::fromUtf8(newOut.text), newPin);
    } else {
        QVERIFY(clearedAfterRefusal);
        // A refusal writes nothing to the outputs.
        QVERIFY(oldOut.empty() && newOut.empty());
    }
}

// The Cancel button gives RESULT_CANCEL. Closing from the title bar gives 0, the same code as an
// accepted change, but leaves both outputs empty even after an old PIN was typed. So a 0 from
// exec() alone does not show that a change was made.
void AdminDialogTest::changePinCancelAndTitleBar()
{
    PinText oldOut, newOut;
    {
        // The first dialog lives in its own scope, so it is destroyed before the second one is
        // built on the same outputs.
        ChangePin dlg(oldOut, newOut);
        QTimer::singleShot(0, &dlg, [&] { buttonOf(&dlg, "btn_Cancel")->click(); });
        QCOMPARE(dlg.exec(), ChangePin::RESULT_CANCEL);
    }
    ChangePin dlg(oldOut, newOut);
    QTimer::singleShot(0, &dlg, [&] {
        typeInto(dlg.field(ChangePin::OLD_PIN), "abc123");
        dlg.close();  // the title bar's close button
    });
    QCOMPARE(dlg.exec(), 0);
    QVERIFY(oldOut.empty() && newOut.empty());
}

void AdminDialogTest::initPinOkFollowsBothFields()
{
    PinText out;
    InitPindlg dlg(out);
    dlg.show();
    QVERIFY(dlg.okButton()->isEnabled());  // enabled when the dialog opens
    // Across these steps OK is enabled when the two fields hold the same text and disabled
    // otherwise: "abc123" against empty, "abc12" against "abc123", then "abc123" against "abc123".
    typeInto(dlg.field(1), "abc123");
    QVERIFY(!dlg.okButton()->isEnabled());
    typeInto(dlg.field(0), "abc12");
    QVERIFY(!dlg.okButton()->isEnabled());
    typeInto(dlg.field(0), "3");
    QVERIFY(dlg.okButton()->isEnabled());  // the last edit was in the first field
    // Plain Backspace is not swallowed, so it removes field 1's last kept character, leaving
    // "abc12".
    QTest::keyClick(dlg.field(1), Qt::Key_Backspace);
    QVERIFY(!dlg.okButton()->isEnabled());
    typeInto(dlg.field(1), "3");
    QVERIFY(dlg.okButton()->isEnabled());
}

// Each row expects exactly one box. The accepted row's medium verdict carries the same title as
// the change dialog's strength boxes, not the initial-PIN title t. Its weak refusal text also
// differs from the change dialog's.
void AdminDialogTest::initPinRefusals_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("box");  // title|text
    QTest::addColumn<bool>("accepted");
    const QString t = "设置USBKey初始密码|", hint = "（推荐密码组合为：大小写字母混合，或字母与数字混合）";
    QTest::newRow("mismatch") << "abc123" << "abc124" << t + "新密码前后输入不一致，请检查并重新设置" << false;
    // Nine characters, one over the 6-8 range. typeInto's loop types the ninth one over the eighth
    // star.
    QTest::newRow("too long") << "abc123456" << "abc123456"
                              << t + "密码长度错误，请输入6-8位Ostra农信USBKey密码" << false;
    QTest::newRow("letters only: weak") << "abcdef" << "abcdef"
                                        << t + "您设置的密码过于简单，强度较弱，请重新设置密码" + hint << false;
    QTest::newRow("medium") << "abc123" << "abc123" << "修改该USBKey密码|您设置的密码强度为：中" << true;
}

void AdminDialogTest::initPinRefusals()
{
    QFETCH(QString, pin);
    QFETCH(QString, again);
    QFETCH(QString, box);
    QFETCH(bool, accepted);

    ModalDriver driver;
    PinText out;
    InitPindlg dlg(out);
    // 99 is only a starting value. It is read only in the refused branch, where the lambda always
    // overwrites it.
    unsigned keptAfterNewChar = 99;
    QTimer::singleShot(0, &dlg, [&] {
        typeInto(dlg.field(0), pin);
        typeInto(dlg.field(1), again);
        dlg.okButton()->click();
        if (!dlg.isVisible()) return;
        QVERIFY(dlg.field(0)->text().isEmpty() && dlg.field(1)->text().isEmpty());
        // After a refusal, one fresh character must leave a total kept count of 1. That shows the
        // kept characters were reset, not just the star text.
        typeInto(dlg.field(1), "z");  // a fresh entry
        keptAfterNewChar = dlg.entry().keptCount(1) + dlg.entry().keptCount(0);
        // This dialog's cancel button is named "pushButton_cancel", not "btn_Cancel" as in
        // ChangePin.
        buttonOf(&dlg, "pushButton_cancel")->click();
    });
    const int rc = dlg.exec();
    // Exactly one box in every row, including the accepted one, which gets its strength verdict.
    QCOMPARE(int(driver.boxes.size()), 1);
    QCOMPARE(driver.boxes[0].title + "|" + driver.boxes[0].text, box);
    QCOMPARE(driver.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(rc, accepted ? 0 : InitPindlg::RESULT_CANCEL);
    if (accepted) {
        QCOMPARE(QString::fromUtf8(out.text), pin);
    } else {
        QCOMPARE(keptAfterNewChar, 1u);
        QVERIFY(out.empty());
    }
}

// Three outcomes, read back through nameResult() after exec(). A plain close gives RESULT_NONE,
// Cancel gives RESULT_CANCEL, and OK gives RESULT_OK with the entered text. The exec() return code
// is not checked.
void AdminDialogTest::renameResults()
{
    {
        ChangeTokenNameDlg dlg;
        QTimer::singleShot(0, &dlg, [&] { dlg.close(); });
        dlg.exec();
        QCOMPARE(dlg.nameResult(), ChangeTokenNameDlg::RESULT_NONE);
    }
    {
        ChangeTokenNameDlg dlg;
        QTimer::singleShot(0, &dlg, [&] { buttonOf(&dlg, "btn_Cancel")->click(); });
        dlg.exec();
        QCOMPARE(dlg.nameResult(), ChangeTokenNameDlg::RESULT_CANCEL);
    }
    ChangeTokenNameDlg dlg;
    // Ten Chinese characters and ten ASCII letters make 20 QString characters but 40 UTF-8 bytes
    // (10 × 3 + 10).
    const QString twenty = QString::fromUtf8("农信二十个字符的名称abcdefghij");
    QCOMPARE(twenty.size(), 20);
    QTimer::singleShot(0, &dlg, [&] {
        // The whole name arrives in one edit without any key events.
        dlg.findChild<QLineEdit*>("lineEdit")->insert(twenty);  // as an input method commits
        buttonOf(&dlg, "btn_OK")->click();
    });
    dlg.exec();
    QCOMPARE(dlg.nameResult(), ChangeTokenNameDlg::RESULT_OK);
    QCOMPARE(dlg.enteredName(), twenty);
}

// The moc include supplies the Q_OBJECT code for a class declared in this .cpp file.
QTEST_MAIN(AdminDialogTest)
#include "admin_dialog_test.moc"
