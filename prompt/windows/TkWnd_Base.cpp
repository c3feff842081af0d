// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the base of every pop-up window (see TkWnd_Base.h).
#include "prompt/windows/TkWnd_Base.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTranslator>

#include "tok_settings.h"

namespace {

// Holds the request pointer, picks the language from a small file, swaps one process-wide
// translator, gives each window its flags and centred position, and refuses every close that does
// not come through closeOwn. Message boxes run through a replaceable runner, empty until
// setBoxRunner; while it is empty runBox falls back to QMessageBox::exec.
TkWnd_Base::BoxRunner g_boxRunner;
QTranslator* g_translator = nullptr;  // the process-wide translator
QString g_languageFile;

}  // namespace

TkWnd_Base::TkWnd_Base(QWidget* parent) : QDialog(parent) { ChangeTR(); }

TkWnd_Base::~TkWnd_Base() = default;

int TkWnd_Base::SetMsg(const tokprompt::tagPopMsgStruct* msg)
{
    m_msg = msg;
    return 0;
}

void TkWnd_Base::setCloseFd(int fd) { m_closeFd = fd; }

QString TkWnd_Base::languageFrom(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("zh_CN");
    QByteArray head = file.read(5);
    const int zero = head.indexOf('\0');
    // Only five bytes are read and then cut at the first NUL: a file holding "en" followed by a
    // NUL yields "en", and "en_US_x" yields "en_US".
    if (zero >= 0) head.truncate(zero);
    const QString name = QString::fromUtf8(head);
    // The name becomes part of a file path: letters and underscores only.
    static const QRegularExpression kSafe(QStringLiteral("^[A-Za-z_]+$"));
    // An empty name, from an empty file or a leading NUL, also fails the pattern and gives zh_CN.
    return kSafe.match(name).hasMatch() ? name : QStringLiteral("zh_CN");
}

void TkWnd_Base::setLanguageFile(const QString& path) { g_languageFile = path; }

QString TkWnd_Base::GetLanguageConfig()
{
    return languageFrom(g_languageFile.isEmpty() ? QString::fromUtf8(tok::settings::kLanguageFile)
                                                 : g_languageFile);
}

void TkWnd_Base::ChangeTR()
{
    const QString language = GetLanguageConfig();
    // m_language starts at zh_CN in every window, so each new window with another language deletes
    // and reloads the global translator.
    if (language == m_language) return;
    m_language = language;
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
    }
    g_translator = new QTranslator;
    const QString file = QCoreApplication::applicationDirPath() + "/lang/" + language + ".qm";
    // When the .qm file is missing the translator stays uninstalled but owned, and the next change
    // deletes it.
    if (g_translator->load(file)) QCoreApplication::installTranslator(g_translator);
}

void TkWnd_Base::setBoxRunner(BoxRunner runner) { g_boxRunner = std::move(runner); }

int TkWnd_Base::runBox(QMessageBox& box) { return g_boxRunner ? g_boxRunner(box) : box.exec(); }

void TkWnd_Base::applyWindowConventions(int width, int height, bool toolWindow)
{
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowStaysOnTopHint;
    flags |= toolWindow ? Qt::Tool : Qt::Dialog;
    setWindowFlags(flags);
    setFixedSize(width, height);
    const QRect desk = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry()
                                                     : QRect(0, 0, width, height);
    // For example, a 1920x1080 screen and a 385x355 window give (767, 362); with no screen the
    // desk is the window's own size, so it lands at (0, 0).
    move((desk.width() - width) / 2, (desk.height() - height) / 2);
}

void TkWnd_Base::closeOwn()
{
    // The flag is set before close() so that closeEvent accepts this close; it is never reset.
    m_closing = true;
    close();
}

void TkWnd_Base::showMessage(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(TK_TEXT("确定"));
    runBox(box);
}

void TkWnd_Base::keyPressEvent(QKeyEvent* event)
{
    // QDialog turns Escape into reject(), which would end the dialog without closeOwn.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

void TkWnd_Base::closeEvent(QCloseEvent* event)
{
    // The requester waits for the answer: only the window's own way out
    // may close it.
    if (!m_closing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
