// SPDX-License-Identifier: Apache-2.0
// tokprompt: the PIN pop-up program. It serves the pop-up channel of the
// calling user: one instance per user, marked by the running lock that the
// libraries test before they start it.
#include <QApplication>
#include <QTextCodec>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "prompt/core/prompt_channel.h"
#include "prompt/core/request_loop.h"
#include "prompt/core/resources.h"
#include "utility/popup/popup_paths.h"

namespace {

/// A channel that cannot be used is not "another instance serves it": the
/// user learns which path was refused and why, and the status says failure.
int refuseStart(const std::string& refusal)
{
    std::fprintf(stderr, "tokprompt: %s\n", refusal.c_str());
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string dir = popup::popupDirectory();
    popup::PopupInstanceLock running;
    std::string refusal;
    if (!running.acquire(dir, &refusal)) {
        if (refusal.empty()) return 0;  // another instance serves this user
        return refuseStart(refusal);
    }

    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF8"));
    tokprompt::initResources();

    // A requester that went away must not end the program through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (tokprompt::checkPipFile(dir, &refusal) != 0) return refuseStart(refusal);
    tokprompt::runRequestLoop();
}
