// SPDX-License-Identifier: Apache-2.0
// tokenadmin: the certificate manager tool, a tray program with one main
// window. One instance runs per user; a second start asks it to refresh and
// show its window and ends. Started with a single argument containing
// "SHOW", the window shows at once; otherwise the tool starts in the tray.
#include "manager/AdminInstance.h"
#include "manager/BackgroundThreads.h"
#include "manager/Form.h"
#include "token/popup/popup_launch.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// The user learns which path was refused and why; the status says failure.
int refuseStart(const std::string& refusal)
{
    std::fprintf(stderr, "tokenadmin: %s\n", refusal.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Like the libraries, the tool starts the pop-up program when none runs
    // for this user. Called here rather than from a static initialiser: the
    // pop-up channel's configuration is itself a static of the token library
    // and may not be made yet while other statics are.
    (void)checkdll_load();
    const bool showAtStart = argc == 2 && std::strstr(argv[1], "SHOW") != nullptr;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // Without its directory the tool can tell neither whether another
    // instance runs nor ask one to show itself: it says why and stops.
    std::string refusal;
    const std::string dir = admin::instanceDirectory(&refusal);
    if (dir.empty()) return refuseStart(refusal);
    admin::InstanceLock instance;
    if (!instance.acquire(dir, &refusal)) {
        if (!refusal.empty()) return refuseStart(refusal);
        // Another instance runs: ask it to show itself and leave.
        return admin::touchRefreshFile(dir, &refusal) ? 0 : refuseStart(refusal);
    }

    int rc;
    {
        Form window;
        window.setVisible(showAtStart);
        admin::BackgroundThreads threads(window, dir);
        isRunning = true;
        ptrMain = &window;
        threads.start();
        rc = app.exec();
        isRunning = false;
        ptrMain = nullptr;
        threads.stop();  // both threads end before the window goes
    }
    return rc;
}
