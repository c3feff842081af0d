// SPDX-License-Identifier: Apache-2.0
// tokprompt: the PIN pop-up program. It serves the pop-up channel of the
// calling user: one instance per user, marked by the running lock that the
// libraries test before they start it.
#include <QApplication>
#include <QTextCodec>
#include <csignal>
#include <cstdlib>

#include "prompt/core/prompt_channel.h"
#include "prompt/core/request_loop.h"
#include "prompt/core/resources.h"
#include "utility/popup/popup_paths.h"

int main(int argc, char* argv[])
{
    const std::string dir = popup::popupDirectory();
    popup::PopupInstanceLock running;
    if (!running.acquire(dir)) return 0;  // another instance serves this user

    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF8"));
    tokprompt::initResources();

    // A requester that went away must not end the program through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (tokprompt::checkPipFile(dir) != 0) return 1;
    tokprompt::runRequestLoop();
}
