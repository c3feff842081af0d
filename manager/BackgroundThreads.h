// SPDX-License-Identifier: Apache-2.0
// Manager tool: the two background threads that make the window refresh
// itself. The hot-plug thread follows arrivals and removals of the tokens'
// USB identifiers through libusb; the refresh thread watches for the refresh
// file of a second start. Neither touches the window: they queue its slots
// by name, so every refresh runs on the main thread. stop() wakes both
// (libusb's event handling is interrupted) and joins them; the window must
// outlive it.
#pragma once

#include "manager/StopSignal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Form;

/// True while the application's event loop runs.
extern std::atomic<bool> isRunning;
/// The main window while the event loop runs, else null.
extern std::atomic<Form*> ptrMain;

namespace admin {

/// The arrival and removal reactions, apart from libusb so they can be
/// driven directly.
class HotplugReactions {
public:
    using Refresh = std::function<void()>;
    using Count = std::function<int()>;
    /// Pauses for the given time; true when the wait was cut short by a stop.
    using Pause = std::function<bool(std::chrono::milliseconds)>;

    HotplugReactions(Refresh refresh, Count count, Pause pause)
        : m_refresh(std::move(refresh)), m_count(std::move(count)), m_pause(std::move(pause))
    {
    }

    /// A token left: one refresh at once.
    void left() { m_refresh(); }
    /// A token arrived: after a second (it needs time to appear as a SCSI
    /// device), refresh up to five times a second apart until the window's
    /// token count changes.
    void arrived();

private:
    Refresh m_refresh;
    Count m_count;
    Pause m_pause;
};

/// The hot-plug thread's body: registers arrival and removal callbacks for
/// the vendor and each of the three product identifiers (present tokens are
/// not reported) and handles libusb events until stopped.
class HotplugThread {
public:
    HotplugThread(HotplugReactions& reactions, StopSignal& stop)
        : m_reactions(reactions), m_stop(stop)
    {
    }
    void run();
    /// Wakes the thread out of libusb's event handling.
    void interrupt();
    /// True once every callback is registered (for tests).
    bool listening() const { return m_listening.load(); }

private:
    HotplugReactions& m_reactions;
    StopSignal& m_stop;
    std::mutex m_ctxLock;
    void* m_ctx = nullptr;  // libusb_context while run() is inside the loop
    std::atomic<bool> m_listening{false};
};

/// The refresh thread's body: once a second, when the refresh file is
/// there, waits 100 ms, removes it and, when that worked, asks for a
/// refresh that also shows the window.
void watchRefreshFile(const std::string& dir, StopSignal& stop, const std::function<void()>& show);

/// Both threads for a window.
class BackgroundThreads {
public:
    BackgroundThreads(Form& window, std::string dir);
    ~BackgroundThreads() { stop(); }
    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;

    void start();
    void stop();

private:
    std::string m_dir;
    StopSignal m_stop;
    HotplugReactions m_reactions;
    HotplugThread m_hotplug;
    std::thread m_usbThread;
    std::thread m_refreshThread;
};

}  // namespace admin
