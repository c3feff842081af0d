// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the base of every pop-up window. It holds the request,
// applies the configured language, and gives the windows their shared look:
// no parent, a tool window with a title bar and no close, minimise or
// maximise button, always on top, fixed size, centred on the desktop. A
// window closes only through its own buttons or its closing command: the
// window manager's close and Escape are ignored.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <functional>

#include "prompt/core/pop_msg.h"

class TkWnd_Base : public QDialog {
    Q_OBJECT
public:
    explicit TkWnd_Base(QWidget* parent = nullptr);
    ~TkWnd_Base() override;

    /// 0: show the window; any other value: the request is refused.
    virtual int SetMsg(const tokprompt::tagPopMsgStruct* msg);
    virtual void setCloseFd(int fd);
    /// Re-applies the form's texts through the translator.
    virtual void RefreshUI() = 0;

    /// The language named by the language file: its first five bytes when
    /// they are letters and underscores only, else (or without the file)
    /// "zh_CN".
    static QString GetLanguageConfig();
    static QString languageFrom(const QString& path);
    /// Reads the language from another file (tests); empty: the setting.
    static void setLanguageFile(const QString& path);
    /// Loads lang/<language>.qm beside the program when the configured
    /// language differs from this window's.
    void ChangeTR();

    /// Runs a message box; tests replace it to look at the box and answer.
    using BoxRunner = std::function<int(QMessageBox&)>;
    static void setBoxRunner(BoxRunner runner);
    static int runBox(QMessageBox& box);

protected:
    /// Flags, fixed size and centre position of the shared look.
    void applyWindowConventions(int width, int height, bool toolWindow = true);
    /// Closes through the window's own buttons or its closing command.
    void closeOwn();
    /// Modal box with no icon, the title, the text and an OK button "确定".
    void showMessage(const QString& title, const QString& text);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    const tokprompt::tagPopMsgStruct* m_msg = nullptr;
    QString m_language = QStringLiteral("zh_CN");
    int m_closeFd = -1;

private:
    bool m_closing = false;
};

/// Fixed texts of the windows are UTF-8 in the source.
#define TK_TEXT(s) QString::fromUtf8(s)
