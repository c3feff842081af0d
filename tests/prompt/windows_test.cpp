// SPDX-License-Identifier: Apache-2.0
// The pop-up program's windows in-process (offscreen): each dialog's reply
// bytes, the OK-button rules, the refusals, the notice windows' closing
// command and the message box's texts. Replies and boxes are caught through
// the program's own hooks; PIN blocks are opened with the token library.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QtTest>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "prompt/core/pop_msg.h"
#include "prompt/core/prompt_channel.h"
#include "prompt/core/request_loop.h"
#include "prompt/windows/PinConfirm.h"
#include "prompt/windows/XmlShow.h"
#include "prompt/windows/msgDlg.h"
#include "prompt/windows/popWinFactory.h"
#include "tests/prompt/host_key.h"
#include "token/popup/popup_lock.h"

namespace {

using prompttest::HostKey;

// Everything the windows send, in order.
class Replies {
public:
    // Target of the reply sink: each reply is kept as its own entry, and the full length is
    // reported back as sent, so a window never sees a short write. The lock lets replies arrive
    // from a thread other than the test's.
    int add(const unsigned char* data, int length)
    {
        std::lock_guard<std::mutex> hold(m_);
        list_.push_back(ByteArray(data, static_cast<unsigned>(length)));
        return length;
    }
    // Moves the whole list out and leaves it empty, so each call returns only the replies since
    // the previous one. init calls it to drop what the last test left behind.
    std::vector<ByteArray> take()
    {
        std::lock_guard<std::mutex> hold(m_);
        return std::move(list_);
    }
    // Counts without consuming, so QTRY polls can wait for a reply and a later take still finds
    // it.
    int count()
    {
        std::lock_guard<std::mutex> hold(m_);
        return static_cast<int>(list_.size());
    }

private:
    std::mutex m_;
    std::vector<ByteArray> list_;
};

// Messages the notice windows' waiting threads receive.
class Inbox {
public:
    // Wakes every waiter in pop. The message stays queued until one of them takes it.
    void push(const ByteArray& msg)
    {
        std::lock_guard<std::mutex> hold(m_);
        queue_.push_back(msg);
        cv_.notify_all();
    }
    // Like the request FIFO: while nothing comes, a look now and then at
    // whether the requester is still there.
    int pop(unsigned char* buffer, int capacity, const std::function<bool()>& keepWaiting)
    {
        std::unique_lock<std::mutex> hold(m_);
        // Waits in 100 ms slices. After each empty slice the lock is dropped while keepWaiting
        // runs, so a push from the test thread is never held up by it. A false answer ends the
        // wait with RECEIVE_GAVE_UP and leaves the queue as it was.
        while (!cv_.wait_for(hold, std::chrono::milliseconds(100), [&] { return !queue_.empty(); })) {
            hold.unlock();
            const bool go = keepWaiting();
            hold.lock();
            if (!go) return tokprompt::RECEIVE_GAVE_UP;
        }
        const ByteArray msg = queue_.front();
        queue_.pop_front();
        // The whole buffer is zeroed first, so bytes past a short message read as zero. The return
        // value is the message's own length, not the capacity.
        std::memset(buffer, 0, static_cast<size_t>(capacity));
        std::memcpy(buffer, msg.data(), msg.length());
        return static_cast<int>(msg.length());
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<ByteArray> queue_;
};

// Every reply any window sends, through the sink installed in initTestCase.
Replies g_replies;
// Requests handed to notice windows while they are up; the request-source hook reads from here.
Inbox g_inbox;
// Text of each message box the box runner was asked to show, in order.
QStringList g_boxTexts;
// What the box runner returns in place of a user's choice. init sets it back to Ok before each
// test.
int g_boxAnswer = QMessageBox::Ok;
// Optional check run on each box before it is answered; null means no check.
std::function<void(QMessageBox&)> g_boxLook;

// A 10-byte reply: the first byte is the status and the other nine are zero. Replies are compared
// whole against it, for example status(popup::POP_STATUS_CANCEL).
ByteArray status(unsigned char s)
{
    unsigned char r[10] = {s};
    return ByteArray(r, 10);
}

// Lays raw request bytes over a zeroed message struct, so fields past the given bytes read as
// zero. The struct is one static, so each call overwrites the last, and the pointer holds only
// until the next call.
tokprompt::tagPopMsgStruct* record(const ByteArray& bytes)
{
    static tokprompt::tagPopMsgStruct msg;
    std::memset(&msg, 0, sizeof msg);
    std::memcpy(&msg, bytes.data(), bytes.length());
    return &msg;
}

// Looks up a named child widget and aborts the run if it is absent. A renamed form field then
// fails loudly instead of yielding a null pointer.
template <typename T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(name);
    if (!c) qFatal("no child %s", name);
    return c;
}

// Runs the window modally; `play` runs once it is up. A watchdog ends a
// modal run that the window never ends itself.
void runModal(TkWnd_Base* w, std::function<void()> play)
{
    // The zero-delay timer is parented to the window. It fires once exec below has started the
    // modal loop, and it is dropped if the window is destroyed first.
    QTimer::singleShot(0, w, [play] { play(); });
    // Delete-on-close windows can be gone by the time the watchdog fires; the QPointer then reads
    // null and the watchdog does nothing.
    QPointer<TkWnd_Base> guard(w);
    QTimer::singleShot(10000, [guard] {
        if (guard) {
            qWarning("watchdog: window still open");
            guard->done(0);
        }
    });
    // Blocks until the window ends itself, or until the watchdog's done(0) ends it. Callers reach
    // delete-on-close windows afterwards only through a QPointer.
    w->exec();
}

}  // namespace

// One QtTest slot per behaviour. Each *_data slot feeds table rows to the slot of the same name,
// and init runs before every test.
class WindowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void pinDialogReplies_data();
    void pinDialogReplies();
    void okButtonRules();
    void refusalsAtOk_data();
    void refusalsAtOk();
    void cancelAndEscape();
    void keyInitCancelAsksFirst();
    void requestsRefusedBeforeAWindow();

    void pinNoticeAnswersAndClosesOnCommand();
    void screenConfirmAnswersCloseAfterClosing();
    void noticesEndUnansweredWhenTheirRequesterIsGone();

    void messageBox_data();
    void messageBox();

    void languageName_data();
    void languageName();
    void englishFormTexts();

    void cleanupTestCase();

private:
    // Seals PIN protection blocks into requests and opens the sealed PINs found in replies, using
    // the nonce that built the request.
    HostKey key_;
    // Temporary directory made in initTestCase and removed in cleanupTestCase.
    std::string m_base;
    std::string m_channel;
    // Holds the channel's exchange lock as a live requester would. Notices stay open only while it
    // is held.
    std::unique_ptr<popup::ExchangeLock> m_requester;
};

void WindowsTest::initTestCase()
{
    // From here on, every reply lands in g_replies and every request read comes from g_inbox, in
    // place of the real channel.
    tokprompt::setReplySink([](const unsigned char* d, int n) { return g_replies.add(d, n); });
    tokprompt::setRequestSource([](unsigned char* b, int c, const std::function<bool()>& keep) {
        return g_inbox.pop(b, c, keep);
    });
    // A channel directory whose exchange lock stands for the requester of
    // every request here, as a live requester holds it.
    char tmpl[] = "/tmp/tok-prompt-windows-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the new directory's path.
    QVERIFY(mkdtemp(tmpl));
    m_base = tmpl;
    m_channel = m_base + "/channel";
    // A fresh channel path must be accepted with 0 before the exchange lock is taken on it.
    QCOMPARE(tokprompt::checkPipFile(m_channel), 0);
    m_requester = std::make_unique<popup::ExchangeLock>(m_channel);
    QVERIFY(m_requester->held());
    // Message boxes are never shown. The runner records the text, runs the optional check and
    // answers with g_boxAnswer.
    TkWnd_Base::setBoxRunner([](QMessageBox& box) {
        g_boxTexts << box.text();
        if (g_boxLook) g_boxLook(box);
        return g_boxAnswer;
    });
}

// Clears what the hooks collected, so each test sees only its own replies and boxes.
void WindowsTest::init()
{
    g_replies.take();
    g_boxTexts.clear();
    g_boxAnswer = QMessageBox::Ok;
    g_boxLook = nullptr;
}

// Types 113 and 117 take one PIN, 114 takes old, new and repeat, and 115 takes a PIN and its
// repeat. A change reply carries old and new, while a first-PIN reply carries only the one PIN.
void WindowsTest::pinDialogReplies_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("typed");  // one entry per PIN field
    QTest::addColumn<QStringList>("pins");   // the PINs the reply must carry

    QTest::newRow("verify") << 113 << QStringList{"abc123"} << QStringList{"abc123"};
    QTest::newRow("verify, other type") << 117 << QStringList{"Ab3$%^7x"} << QStringList{"Ab3$%^7x"};
    QTest::newRow("change") << 114 << QStringList{"old123", "new456", "new456"}
                            << QStringList{"old123", "new456"};
    QTest::newRow("change to the same PIN") << 114 << QStringList{"abc123", "abc123", "abc123"}
                                            << QStringList{"abc123", "abc123"};
    QTest::newRow("first PIN, seven characters")
        << 115 << QStringList{"Qwe1234", "Qwe1234"} << QStringList{"Qwe1234"};
}

// Each type gets its own nonce. The reply's sealed PINs must open with that nonce, which ties them
// to this request.
void WindowsTest::pinDialogReplies()
{
    QFETCH(int, type);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, pins);
    const ByteArray n = prompttest::nonce(static_cast<unsigned char>(type));
    const ByteArray req = prompttest::request(static_cast<unsigned char>(type), 0, 144,
                                              key_.protectionBlock(n));
    TkWnd_Base* w = popWinFactory::createPopWin(static_cast<unsigned>(type));
    QVERIFY(w);
    // SetMsg only loads the request: no reply may go out before the user acts.
    QCOMPARE(w->SetMsg(record(req)), 0);
    QCOMPARE(g_replies.count(), 0);
    runModal(w, [w, typed] {
        const auto edits = w->findChildren<QLineEdit*>();
        // Fields are filled in the order findChildren returns them, which the rows take to be the
        // form's order.
        for (int i = 0; i < typed.size(); ++i) QTest::keyClicks(edits[i], typed[i]);
        child<QPushButton>(w, "pushButton")->click();
    });
    const auto replies = g_replies.take();
    QCOMPARE(replies.size(), size_t(1));
    const ByteArray& r = replies[0];
    // Reply layout: status byte 0, then two little-endian 32-bit lengths at 1 and 5 (128, and 128
    // or 0), then for each PIN a length byte of 128 followed by 128 sealed bytes. One PIN gives 10
    // + 128 = 138 bytes. With two PINs the second length byte sits at 138, its sealed bytes start
    // at 139, a zero follows at 139 + 128 = 267, and the total is 268.
    QCOMPARE(r.at(0), 0);
    QCOMPARE(popup::getLe32(r.data() + 1), 128u);
    QCOMPARE(popup::getLe32(r.data() + 5), pins.size() == 2 ? 128u : 0u);
    QCOMPARE(r.at(9), 128);
    QCOMPARE(QString::fromStdString(key_.open(r.sub(10, 128), n)), pins[0]);
    if (pins.size() == 2) {
        QCOMPARE(r.length(), 268u);
        QCOMPARE(r.at(138), 128);
        QCOMPARE(r.at(267), 0);
        QCOMPARE(QString::fromStdString(key_.open(r.sub(139, 128), n)), pins[1]);
    } else {
        QCOMPARE(r.length(), 138u);
    }
}

// The OK button follows the fields. With all but the last holding six characters, five in the last
// keep it off, a sixth turns it on, and one Backspace turns it off again.
void WindowsTest::okButtonRules()
{
    for (unsigned type : {113u, 114u, 115u}) {
        // Each window lives for one pass of the loop and is never shown.
        std::unique_ptr<TkWnd_Base> w(popWinFactory::createPopWin(type));
        auto* ok = child<QPushButton>(w.get(), "pushButton");
        const auto edits = w->findChildren<QLineEdit*>();
        QVERIFY(!ok->isEnabled());
        for (int i = 0; i + 1 < edits.size(); ++i) QTest::keyClicks(edits[i], "abc123");
        QTest::keyClicks(edits.last(), "abc12");
        QVERIFY2(!ok->isEnabled(), "five kept characters in the last field");
        QTest::keyClicks(edits.last(), "3");
        QVERIFY(ok->isEnabled());
        QTest::keyClick(edits.last(), Qt::Key_Backspace);
        QVERIFY(!ok->isEnabled());
    }
}

void WindowsTest::refusalsAtOk_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("typed");  // "<9>" makes nine by replacing a star
    QTest::addColumn<QString>("message");

    const QString length = TK_TEXT("USBKey密码长度为6-8位字符，可以是数字或字母或数字与字母的组合，区分大小写。");
    QTest::newRow("verify, nine characters") << 113 << QStringList{"<9>"} << length;
    QTest::newRow("change, nine old") << 114 << QStringList{"<9>", "abc123", "abc123"}
                                      << TK_TEXT("USBKey原密码长度为6-8位字符，可以是数字或字母或数字与字母的组合，区分大小写。");
    QTest::newRow("change, nine new") << 114 << QStringList{"abc123", "<9>", "<9>"}
                                      << TK_TEXT("USBKey新密码长度为6-8位字符，可以是数字或字母或数字与字母的组合，区分大小写。");
    QTest::newRow("change, mismatch") << 114 << QStringList{"abc123", "abc456", "abc457"}
                                      << TK_TEXT("前后密码不一致，请重新设置");
    QTest::newRow("change, digits only") << 114 << QStringList{"abc123", "123456", "123456"}
                                         << TK_TEXT("USBKey密码过于简单，请重新输入。");
    QTest::newRow("first, nine") << 115 << QStringList{"<9>", "<9>"} << length;
    QTest::newRow("first, mismatch") << 115 << QStringList{"abc123", "abc124"}
                                     << TK_TEXT("前后密码不一致，请重新设置");
    QTest::newRow("first, letters only") << 115 << QStringList{"abcdef", "abcdef"}
                                         << TK_TEXT("USBKey密码过于简单，请重新输入。");
}

// Runs without exec: SetMsg and a click on OK are enough. WA_DeleteOnClose is turned off so that
// no close can delete the window under the unique_ptr.
void WindowsTest::refusalsAtOk()
{
    QFETCH(int, type);
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    const ByteArray req = prompttest::request(static_cast<unsigned char>(type), 0, 144,
                                              key_.protectionBlock(prompttest::nonce(1)));
    std::unique_ptr<TkWnd_Base> w(popWinFactory::createPopWin(static_cast<unsigned>(type)));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(w->SetMsg(record(req)), 0);
    const auto edits = w->findChildren<QLineEdit*>();
    for (int i = 0; i < typed.size(); ++i) {
        // The row's nine-character value. The compare makes sure the field really holds nine
        // before OK is pressed.
        if (typed[i] == "<9>") {
            QTest::keyClicks(edits[i], "abcdefgh");
            edits[i]->setSelection(7, 1);
            QTest::keyClicks(edits[i], "x");
            QCOMPARE(edits[i]->text().size(), 9);
        } else {
            QTest::keyClicks(edits[i], typed[i]);
        }
    }
    auto* ok = child<QPushButton>(w.get(), "pushButton");
    ok->setEnabled(true);  // every field holds six or more
    ok->click();
    // A refusal shows exactly one box with the row's text and sends nothing. It also empties every
    // field and turns OK off again, so the user starts over.
    QCOMPARE(g_boxTexts, QStringList{message});
    QCOMPARE(g_replies.count(), 0);
    for (QLineEdit* e : edits) QVERIFY(e->text().isEmpty());
    QVERIFY(!ok->isEnabled());
}

void WindowsTest::cancelAndEscape()
{
    // Neither Escape nor a window close ends a PIN dialog. Only pushButton_2 does, with a single
    // 10-byte cancel reply.
    for (unsigned type : {113u, 114u}) {
        const ByteArray req = prompttest::request(static_cast<unsigned char>(type), 0, 144,
                                                  key_.protectionBlock(prompttest::nonce(2)));
        TkWnd_Base* w = popWinFactory::createPopWin(type);
        QCOMPARE(w->SetMsg(record(req)), 0);
        bool openAfterEscapeAndClose = false;
        runModal(w, [w, &openAfterEscapeAndClose] {
            QTest::keyClick(w, Qt::Key_Escape);
            w->close();  // what the window manager's close does
            openAfterEscapeAndClose = w->isVisible();
            child<QPushButton>(w, "pushButton_2")->click();
        });
        QVERIFY(openAfterEscapeAndClose);
        const auto replies = g_replies.take();
        QCOMPARE(replies.size(), size_t(1));
        QVERIFY(replies[0] == status(popup::POP_STATUS_CANCEL));
    }
}

// For the first-PIN type, the cancel button first asks through a box. A Cancel answer leaves the
// dialog up with the typed field kept (shown as six stars) and no reply. An Ok answer ends it with
// the cancel status, two boxes in all.
void WindowsTest::keyInitCancelAsksFirst()
{
    const ByteArray req = prompttest::request(115, 0, 144, key_.protectionBlock(prompttest::nonce(3)));
    TkWnd_Base* w = popWinFactory::createPopWin(115);
    QCOMPARE(w->SetMsg(record(req)), 0);
    bool keptAfterNo = false;
    runModal(w, [w, &keptAfterNo] {
        auto edits = w->findChildren<QLineEdit*>();
        QTest::keyClicks(edits[0], "abc123");
        g_boxAnswer = QMessageBox::Cancel;
        child<QPushButton>(w, "pushButton_2")->click();
        keptAfterNo = w->isVisible() && edits[0]->text() == "******" && g_replies.count() == 0;
        g_boxAnswer = QMessageBox::Ok;
        child<QPushButton>(w, "pushButton_2")->click();
    });
    QVERIFY(keptAfterNo);
    QCOMPARE(g_boxTexts.size(), 2);
    const auto replies = g_replies.take();
    QCOMPARE(replies.size(), size_t(1));
    QVERIFY(replies[0] == status(popup::POP_STATUS_CANCEL));
}

// serveRequest refuses these before making any window. The PIN types here want param 144, so 143,
// 0 and 145 are refused, as are a protection block cut to 20 bytes and an unknown type. A closing
// command with no notice open is answered OK. Each case yields one status reply and leaves no
// visible top-level window.
void WindowsTest::requestsRefusedBeforeAWindow()
{
    const ByteArray block = key_.protectionBlock(prompttest::nonce(4));
    const struct {
        const char* what;
        ByteArray request;
        int replies;
        unsigned char status;
    } cases[] = {
        {"param 143", prompttest::request(113, 0, 143, block), 1, popup::POP_STATUS_ERROR},
        {"change, param 0", prompttest::request(114, 0, 0, block), 1, popup::POP_STATUS_ERROR},
        {"first, param 145", prompttest::request(115, 0, 145, block), 1, popup::POP_STATUS_ERROR},
        {"PIN request shorter than its block", prompttest::request(117, 0, 144, block.left(20)), 1,
         popup::POP_STATUS_ERROR},
        {"unknown type 120", prompttest::request(120, 0, 0, ByteArray("x")), 1, popup::POP_STATUS_ERROR},
        {"closing command with nothing open", prompttest::request(popup::WND_CLOSE, 0, 0, ByteArray("x")), 1,
         popup::POP_STATUS_OK},
    };
    for (const auto& c : cases) {
        tokprompt::serveRequest(c.request.data(), static_cast<int>(c.request.length()));
        const auto replies = g_replies.take();
        QVERIFY2(int(replies.size()) == c.replies, c.what);
        QVERIFY2(replies[0] == status(c.status), c.what);
        // Passes when no top-level widgets exist, or when none of them is visible.
        QVERIFY2(QApplication::topLevelWidgets().isEmpty() ||
                     std::none_of(QApplication::topLevelWidgets().begin(),
                                  QApplication::topLevelWidgets().end(),
                                  [](QWidget* t) { return t->isVisible(); }),
                 c.what);
    }
}

// PinConfirm handles type 116; sub 0 and 1 pick the form's size and text, and sub 0 shows the
// remaining tries taken from param 2. SetMsg answers OK at once. Later requests reach the window
// through g_inbox, hence the QTRY waits, which also keep the event loop turning.
void WindowsTest::pinNoticeAnswersAndClosesOnCommand()
{
    for (unsigned sub : {0u, 1u}) {
        auto* w = new PinConfirm;
        QCOMPARE(w->SetMsg(record(prompttest::request(116, sub, 2, ByteArray("x")))), 0);
        QVERIFY(g_replies.take()[0] == status(popup::POP_STATUS_OK));
        const QString html = child<QTextEdit>(w, "textEdit")->toPlainText();
        QCOMPARE(w->size(), sub == 0 ? QSize(385, 335) : QSize(385, 315));
        QVERIFY(html.contains(sub == 0 ? TK_TEXT("还有2次尝试") : TK_TEXT("您将要修改USBKey密码")));
        QVERIFY(html.contains(TK_TEXT("“OK”")));
        bool errorForOther = false, answeredBeforeClose = false;
        runModal(w, [w, &errorForOther, &answeredBeforeClose] {
            g_inbox.push(prompttest::request(118, 1, 0, ByteArray("x")));  // not a closing command
            QTRY_COMPARE_WITH_TIMEOUT(g_replies.count(), 1, 10000);
            // Any other request gets an ERROR reply and leaves the notice open with no close
            // pending.
            errorForOther = g_replies.take()[0] == status(popup::POP_STATUS_ERROR) &&
                            w->isVisible() && !w->closeRequested();
            g_inbox.push(prompttest::request(popup::WND_CLOSE, 0, 0, ByteArray("x")));
            QTRY_COMPARE_WITH_TIMEOUT(g_replies.count(), 1, 10000);
            // The closing command is answered OK while the window is still up. checkclose then
            // ends the window, and the reply taken after exec is that OK.
            answeredBeforeClose = w->isVisible();
            w->checkclose();
        });
        QVERIFY(errorForOther);
        QVERIFY(answeredBeforeClose);
        QVERIFY(g_replies.take()[0] == status(popup::POP_STATUS_OK));
    }
}

// XmlShow's label stays empty until updateCountdown, whose first call shows 60 seconds left.
// Unlike PinConfirm, close() and Escape do nothing, and the closing command only sets
// closeRequested without a reply. The single OK comes after checkclose.
void WindowsTest::screenConfirmAnswersCloseAfterClosing()
{
    auto* w = new XmlShow;
    auto* label = child<QLabel>(w, "label");
    QVERIFY(label->text().isEmpty());
    w->updateCountdown();
    QCOMPARE(label->text(), TK_TEXT("剩余时间：60秒"));
    QCOMPARE(w->SetMsg(record(prompttest::request(119, 0, 1, ByteArray("x")))), 0);
    QVERIFY(g_replies.take()[0] == status(popup::POP_STATUS_OK));
    bool silentBeforeTick = false;
    runModal(w, [w, &silentBeforeTick] {
        w->close();
        QTest::keyClick(w, Qt::Key_Escape);
        g_inbox.push(prompttest::request(popup::WND_CLOSE, 0, 1, ByteArray("x")));
        QTRY_VERIFY_WITH_TIMEOUT(w->closeRequested(), 10000);
        silentBeforeTick = g_replies.count() == 0 && w->isVisible();
        w->checkclose();
    });
    QVERIFY(silentBeforeTick);
    const auto replies = g_replies.take();
    QCOMPARE(replies.size(), size_t(1));
    QVERIFY(replies[0] == status(popup::POP_STATUS_OK));
}

// While waiting, both notice types watch their requester's exchange lock. A second of waiting with
// the lock held leaves them up. Once m_requester lets go, the notice closes itself with no reply
// and is deleted on close, as the null QPointer shows.
void WindowsTest::noticesEndUnansweredWhenTheirRequesterIsGone()
{
    for (unsigned char type : {popup::WND_PIN_NOTICE, popup::WND_SCREEN_CONFIRM}) {
        TkWnd_Base* w = popWinFactory::createPopWin(type);
        QCOMPARE(w->SetMsg(record(prompttest::request(type, 0, 2, ByteArray("x")))), 0);
        QVERIFY(g_replies.take()[0] == status(popup::POP_STATUS_OK));
        QPointer<TkWnd_Base> open(w);
        bool stayedWhileHeld = false;
        runModal(w, [this, open, &stayedWhileHeld] {
            // Many looks at a held lock leave the notice up.
            QTest::qWait(1000);
            stayedWhileHeld = open && open->isVisible();
            m_requester.reset();  // the requester is gone
        });
        QVERIFY2(stayedWhileHeld, "notice ended while its requester held the exchange");
        QVERIFY2(open.isNull(), "notice did not close itself");  // delete-on-close, not the watchdog
        QCOMPARE(g_replies.count(), 0);
        // Retakes the lock for the next type and for the tests that follow.
        m_requester = std::make_unique<popup::ExchangeLock>(m_channel);
    }
}

// Rows for type 118, where code is the request's sub field and param its number field. Code 1
// means no key (centred). 225 shows the tries left for param 2 (left aligned), a general wrong-PIN
// text for 5 or -1 (centred), and the lock text for 0. 0x1E2 adds Cancel and answers status 2 on
// Cancel, 0 on Ok. 227 shows the payload up to its zero byte as plain text, tags included. Code 8
// shows empty text, and 0x30001 acts as 1.
void WindowsTest::messageBox_data()
{
    QTest::addColumn<unsigned>("code");
    QTest::addColumn<int>("param");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("status");

    const int ok = QMessageBox::Ok, no = QMessageBox::Cancel;
    QTest::newRow("no key") << 1u << 0 << QByteArray() << TK_TEXT("未插入USBKey") << true << false << ok << 0;
    QTest::newRow("tries 2") << 225u << 2 << QByteArray()
                             << TK_TEXT("您的USBKey密码输入有误，还有2次机会，请核对后重新输入。") << false << false << ok << 0;
    QTest::newRow("tries 5") << 225u << 5 << QByteArray() << TK_TEXT("USBKey密码错误，请重新输入。") << true << false << ok << 0;
    QTest::newRow("tries -1") << 225u << -1 << QByteArray() << TK_TEXT("USBKey密码错误，请重新输入。") << true << false << ok << 0;
    QTest::newRow("locked") << 225u << 0 << QByteArray()
                            << TK_TEXT("USBKey密码连续输错6次已被锁定，需要网点进行更换或解锁。") << false << false << ok << 0;
    QTest::newRow("default PIN, Cancel") << 0x1E2u << 0 << QByteArray()
                                         << TK_TEXT("USBKey为初始密码，请在管理工具中修改初始密码后使用。") << false << true << no << 2;
    QTest::newRow("default PIN, OK") << 0x1E2u << 0 << QByteArray()
                                     << TK_TEXT("USBKey为初始密码，请在管理工具中修改初始密码后使用。") << false << true << ok << 0;
    QTest::newRow("free text, plain") << 227u << 0 << QByteArray("<b>转账</b> 100\0tail", 19)
                                      << TK_TEXT("<b>转账</b> 100") << false << false << ok << 0;
    QTest::newRow("unknown code 8") << 8u << 0 << QByteArray() << QString() << false << false << ok << 0;
    QTest::newRow("high bits ignored") << 0x30001u << 0 << QByteArray() << TK_TEXT("未插入USBKey") << true << false << ok << 0;
}

// A zero byte is appended to end the payload. exec shows the box through the runner, checks it
// with g_boxLook, and returns 0 whatever the answer; the answer shows only in the reply's status.
void WindowsTest::messageBox()
{
    QFETCH(unsigned, code);
    QFETCH(int, param);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QFETCH(bool, centred);
    QFETCH(bool, cancel);
    QFETCH(int, answer);
    QFETCH(int, status);
    msgDlg w;
    ByteArray body(reinterpret_cast<const unsigned char*>(payload.constData()),
                   static_cast<unsigned>(payload.size()));
    body.append(static_cast<unsigned char>(0));
    QCOMPARE(w.SetMsg(record(prompttest::request(118, code, static_cast<unsigned>(param), body))), 0);
    bool looked = false;
    g_boxLook = [&](QMessageBox& box) {
        looked = true;
        QCOMPARE(box.windowTitle(), TK_TEXT("Ostra农信USBKey"));
        QCOMPARE(box.textFormat(), Qt::PlainText);
        QCOMPARE(box.button(QMessageBox::Cancel) != nullptr, cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), TK_TEXT("确定"));
        auto* label = box.findChild<QLabel*>("qt_msgbox_label");
        QVERIFY(label);
        // The label keeps a fixed 400 by 120 size whatever the text's length.
        QCOMPARE(label->size(), QSize(400, 120));
        QCOMPARE(label->alignment(), centred ? Qt::Alignment(Qt::AlignCenter)
                                             : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    };
    g_boxAnswer = answer;
    QCOMPARE(w.exec(), 0);
    QVERIFY(looked);
    QCOMPARE(g_boxTexts, QStringList{text});
    const auto replies = g_replies.take();
    QCOMPARE(replies.size(), size_t(1));
    // ::status names the helper, which the local status variable shadows.
    QVERIFY(replies[0] == ::status(static_cast<unsigned char>(status)));
}

// languageFrom keeps at most the first five bytes and stops at a zero byte. It falls back to zh_CN
// for an empty file, a missing file, or content containing '/'.
void WindowsTest::languageName_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QByteArray("en_US") << "en_US";
    QTest::newRow("Chinese") << QByteArray("zh_CN") << "zh_CN";
    QTest::newRow("only five bytes count") << QByteArray("en_USxyz") << "en_US";
    QTest::newRow("stops at a zero byte") << QByteArray("en\0US", 5) << "en";
    QTest::newRow("path characters refused") << QByteArray("../..") << "zh_CN";
    QTest::newRow("slash refused") << QByteArray("a/b") << "zh_CN";
    QTest::newRow("empty") << QByteArray() << "zh_CN";
}

void WindowsTest::languageName()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, language);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(content);
    file.flush();
    QCOMPARE(TkWnd_Base::languageFrom(file.fileName()), language);
    QCOMPARE(TkWnd_Base::languageFrom("/nonexistent/TkLanguageConf"), QString("zh_CN"));
}

// setLanguageFile is global: windows made after it read that file. It is pointed back at a missing
// path at the end, which gives zh_CN for the tests that run later.
void WindowsTest::englishFormTexts()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("en_US");
    file.flush();
    TkWnd_Base::setLanguageFile(file.fileName());
    std::unique_ptr<TkWnd_Base> english(popWinFactory::createPopWin(113));
    // Form texts go through the translator; fixed texts stay as they are.
    QCOMPARE(child<QPushButton>(english.get(), "pushButton")->text(), QString("OK"));
    QCOMPARE(child<QLabel>(english.get(), "label")->text(), TK_TEXT("USBKey密码："));

    // Rewrites the same file; the next window reads it afresh.
    file.resize(0);
    file.write("zh_CN");
    file.flush();
    std::unique_ptr<TkWnd_Base> chinese(popWinFactory::createPopWin(113));
    // A Chinese window loads no translator; the English one stays installed.
    QCOMPARE(child<QPushButton>(chinese.get(), "pushButton")->text(), QString("OK"));
    TkWnd_Base::setLanguageFile("/nonexistent/TkLanguageConf");
}

QTEST_MAIN(WindowsTest)
void WindowsTest::cleanupTestCase()
{
    m_requester.reset();
    QDir(QString::fromStdString(m_base)).removeRecursively();
}

#include "windows_test.moc"
