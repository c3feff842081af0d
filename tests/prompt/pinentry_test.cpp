// SPDX-License-Identifier: Apache-2.0
// Secure PIN entry: edit sequences on a real QLineEdit give the kept PIN and
// the stars shown; the blocks hold no readable character; clearing forgets.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <cstring>

#include "prompt/pinentry/SecurePinEntry.h"

using tok::pinentry::FieldRules;
using tok::pinentry::SecurePinEntry;

namespace {

// Only the names "kept", "nofreeze" and "cap4" change a rule; any other name, such as "end",
// returns the default FieldRules.
FieldRules rulesNamed(const QString& name)
{
    FieldRules r;
    if (name == "kept") r.take = FieldRules::Take::AfterKept;
    if (name == "nofreeze") r.freezeAboveEight = false;
    if (name == "cap4") r.capacity = 4;
    return r;
}

// One typed character; keys outside ASCII arrive as text, as from a
// keyboard layout or an input method.
void typeChar(QLineEdit& edit, QChar c)
{
    // ASCII characters go through keyClicks as real key presses; other characters arrive as a
    // KeyPress with Key_unknown and the character only as event text, so the entry must judge them
    // by text, not key code.
    if (c.unicode() < 0x80) {
        QTest::keyClicks(&edit, QString(c));
        return;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&edit, &press);
}

// Plays a script on the edit: plain text is typed; <home>, <end>, <left>,
// <right>, <bs>, <del> are keys; <paste:TEXT> pastes; <sel:START,LEN>
// selects.
void play(QLineEdit& edit, const QString& script)
{
    static const QMap<QString, Qt::Key> keys{{"home", Qt::Key_Home}, {"end", Qt::Key_End},
                                             {"left", Qt::Key_Left}, {"right", Qt::Key_Right},
                                             {"bs", Qt::Key_Backspace}, {"del", Qt::Key_Delete}};
    int i = 0;
    // Runs of plain text up to the next '<' are typed one character at a time, then the scan
    // resumes at that '<'.
    while (i < script.size()) {
        if (script[i] != '<') {
            const int next = script.indexOf('<', i);
            const int end = next < 0 ? script.size() : next;
            for (int j = i; j < end; ++j) typeChar(edit, script[j]);
            i = end;
            continue;
        }
        // The command is the text between '<' and '>', and the scan continues after the '>'.
        const int close = script.indexOf('>', i);
        const QString cmd = script.mid(i + 1, close - i - 1);
        i = close + 1;
        // A paste puts the text after "paste:" on the clipboard and sends Ctrl+V, so the entry
        // sees the whole text as one insertion and can keep or drop it as a unit.
        if (cmd.startsWith("paste:")) {
            QApplication::clipboard()->setText(cmd.mid(6));
            QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        } else if (cmd.startsWith("sel:")) {
            // "<sel:3,1>" selects the fourth star, so typed text replaces that one star.
            const QStringList parts = cmd.mid(4).split(',');
            edit.setSelection(parts[0].toInt(), parts[1].toInt());
        } else {
            QTest::keyClick(&edit, keys.value(cmd));
        }
    }
}

// decode failing, for example on field 2 when only fields 0 and 1 exist, gives "<refused>";
// otherwise the kept bytes are read as Latin-1.
QString decoded(const SecurePinEntry& entry, int field)
{
    ByteArray pin;
    if (!entry.decode(field, pin)) return "<refused>";
    return QString::fromLatin1(reinterpret_cast<const char*>(pin.data()),
                               static_cast<int>(pin.length()));
}

}  // namespace

class PinEntryTest : public QObject {
    Q_OBJECT
private slots:
    void editSequences_data();
    void editSequences();
    void blocksHoldNoReadableCharacter();
    void clearAllForgetsEverything();
    void inputMethodFollowsRules();
};

// Each row gives the rule name, the script and the PIN that must be kept. For example, the default
// rules cap "abcdef" plus the three-byte paste "xyz" at nine and drop the paste, while "cap4"
// drops "xyz" after "ab" because five exceeds four. "abcd<home><right><right><bs>" removes 'b' and
// keeps "acd".
void PinEntryTest::editSequences_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("pin");

    QTest::newRow("typed at the end") << "end" << "abc" << "abc";
    QTest::newRow("space and punctuation kept") << "end" << "a b~!" << "a b~!";
    QTest::newRow("typed at the front dropped") << "end" << "abc<home>x" << "abc";
    QTest::newRow("typed in the middle dropped") << "end" << "abc<left>x" << "abc";
    QTest::newRow("non-ASCII letter dropped") << "end" << QString("ab") + QChar(0xE9) << "ab";
    QTest::newRow("CJK letter dropped") << "end" << QString("ab") + QChar(0x4E2D) << "ab";
    QTest::newRow("paste at the end kept whole") << "end" << "ab<paste:xyz>" << "abxyz";
    QTest::newRow("paste into empty field") << "end" << "<paste:123456>" << "123456";
    QTest::newRow("paste with non-ASCII dropped whole")
        << "end" << QString("ab<paste:x") + QChar(0xE9) + "y>" << "ab";
    QTest::newRow("paste at the front dropped") << "end" << "ab<home><paste:xy>" << "ab";
    QTest::newRow("paste past eight dropped") << "end" << "abcdef<paste:xyz>" << "abcdef";
    QTest::newRow("paste beyond capacity dropped") << "cap4" << "ab<paste:xyz>" << "ab";
    QTest::newRow("backspace drops the second") << "end" << "abcd<home><right><right><bs>"
                                                << "acd";
    QTest::newRow("delete drops the second") << "end" << "abcd<home><right><del>" << "acd";
    QTest::newRow("backspace at the end") << "end" << "abcd<bs>e" << "abce";
    QTest::newRow("two selected deleted at once kept") << "end" << "abcd<sel:1,2><bs>"
                                                       << "abcd";
    QTest::newRow("ninth character dropped") << "end" << "abcdefghi" << "abcdefgh";
    QTest::newRow("last star replaced inserts before it") << "end" << "abcd<sel:3,1>x"
                                                          << "abcxd";
    QTest::newRow("middle star replaced dropped") << "end" << "abcd<sel:1,1>x" << "abcd";
    // Replacing the last star of eight inserts x before h, making nine; the later <bs> and y then
    // change nothing, whereas with freezeAboveEight off the same <bs> shrinks the PIN back to
    // eight.
    QTest::newRow("replace reaches nine then frozen")
        << "end" << "abcdefgh<sel:7,1>x<bs>y" << "abcdefgxh";
    QTest::newRow("without freeze nine can shrink")
        << "nofreeze" << "abcdefgh<sel:7,1>x<bs>" << "abcdefgx";
    QTest::newRow("after-kept field types at the end") << "kept" << "abc" << "abc";
    QTest::newRow("after-kept field refuses a replaced star") << "kept" << "abc<sel:2,1>x"
                                                              << "abc";
    QTest::newRow("after-kept field refuses a paste") << "kept" << "ab<paste:xy>" << "ab";
}

// Each row gets a fresh edit and entry, with the spy attached before addField, so every change
// from the script is counted.
void PinEntryTest::editSequences()
{
    QFETCH(QString, rules);
    QFETCH(QString, script);
    QFETCH(QString, pin);

    QLineEdit edit;
    SecurePinEntry entry;
    QSignalSpy changed(&entry, &SecurePinEntry::changed);
    entry.addField(&edit, rulesNamed(rules));
    play(edit, script);

    QCOMPARE(decoded(entry, 0), pin);
    // The edit shows only one star per kept character, so any dropped input leaves neither a byte
    // nor a star behind.
    QCOMPARE(edit.text(), QString(pin.size(), '*'));
    // keptCount must agree with the decoded length, which ties the stored blocks to what decode
    // returns.
    QCOMPARE(entry.keptCount(0), static_cast<unsigned>(pin.size()));
    QVERIFY(!changed.isEmpty());
}

void PinEntryTest::blocksHoldNoReadableCharacter()
{
    QLineEdit edit1, edit2;
    SecurePinEntry entry1, entry2;
    entry1.addField(&edit1);
    entry2.addField(&edit2);
    QTest::keyClicks(&edit1, "a");
    QTest::keyClicks(&edit2, "a");
    // The comparison target is 'a' followed by seven zero bytes, the form the character would take
    // if stored unprotected in its 8-byte block.
    const unsigned char plain[8] = {'a'};
    const unsigned char* b1 = entry1.kept(0)->blockAt(0);
    const unsigned char* b2 = entry2.kept(0)->blockAt(0);
    QVERIFY(std::memcmp(b1, plain, 8) != 0);
    // Each dialog draws its own key: the same character gives other blocks.
    QVERIFY(std::memcmp(b1, b2, 8) != 0);
    QVERIFY(entry1.keyValid());
}

void PinEntryTest::clearAllForgetsEverything()
{
    QLineEdit first, second;
    SecurePinEntry entry;
    entry.addField(&first);
    entry.addField(&second);
    QTest::keyClicks(&first, "123456");
    QTest::keyClicks(&second, "abcdef");
    QVERIFY(entry.allAtLeast(6));

    // The spy is made after typing, so only signals from clearAll are counted, and exactly one is
    // expected for both fields together.
    QSignalSpy changed(&entry, &SecurePinEntry::changed);
    entry.clearAll();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(entry.keptCount(0) + entry.keptCount(1), 0u);
    QVERIFY(first.text().isEmpty() && second.text().isEmpty());
    QVERIFY(!entry.allAtLeast(1));
    const unsigned char zero[8] = {};
    // After clearing, block 0 of field 0 is all zero and decodes to an empty PIN, not a refusal; a
    // field index that was never added is still refused.
    QVERIFY(std::memcmp(entry.kept(0)->blockAt(0), zero, 8) == 0);
    QCOMPARE(decoded(entry, 0), QString());
    QCOMPARE(decoded(entry, 2), QString("<refused>"));
}

void PinEntryTest::inputMethodFollowsRules()
{
    QLineEdit on, off;
    SecurePinEntry entry;
    FieldRules noIme;
    noIme.inputMethod = false;
    entry.addField(&on);
    entry.addField(&off, noIme);
    // A field added without rules keeps input methods on; only inputMethod = false turns the
    // attribute off, and that field still uses Password echo.
    QVERIFY(on.testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(!off.testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(off.echoMode(), QLineEdit::Password);
}

// QTEST_MAIN creates the QApplication that the clipboard and sendEvent calls need.
QTEST_MAIN(PinEntryTest)
#include "pinentry_test.moc"
