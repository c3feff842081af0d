// SPDX-License-Identifier: Apache-2.0
// Manager tool: the hot-plug and refresh-file threads.
#include "manager/BackgroundThreads.h"

#include "manager/AdminInstance.h"
#include "manager/Form.h"
#include "tok_settings.h"

#include <QMetaObject>
#include <libusb.h>

std::atomic<bool> isRunning{false};
// The window the threads post to; while it is null, queueOnWindow does nothing.
std::atomic<Form*> ptrMain{nullptr};

namespace admin {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kSecond{1000};
// After a device arrives, the window is refreshed at most this many times.
constexpr int kArrivalRefreshes = 5;

// Runs on the hot-plug thread inside libusb's event handling and passes the event to the
// HotplugReactions given as user data.
int usb_arrived_callback(libusb_context*, libusb_device*, libusb_hotplug_event, void* user)
{
    static_cast<HotplugReactions*>(user)->arrived();
    return 0;  // stay registered
}

int usb_left_callback(libusb_context*, libusb_device*, libusb_hotplug_event, void* user)
{
    static_cast<HotplugReactions*>(user)->left();
    return 0;
}

/// Asks the window, when there is one, to run a slot on its own thread.
void queueOnWindow(const char* slot)
{
    // From a thread other than the window's, AutoConnection queues the slot call to run on the
    // window's own thread.
    if (Form* window = ptrMain.load()) QMetaObject::invokeMethod(window, slot, Qt::AutoConnection);
}

}  // namespace

void HotplugReactions::arrived()
{
    // Waits a second first, then refreshes once a second until the token count differs from
    // before, five refreshes pass, or stop is requested (m_pause returns true). For example, if
    // the token first shows up after the third refresh, the loop ends there.
    if (m_pause(kSecond)) return;
    const int before = m_count();
    for (int i = 0; i < kArrivalRefreshes; ++i) {
        m_refresh();
        if (m_pause(kSecond)) return;
        if (m_count() != before) return;
    }
}

void HotplugThread::run()
{
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) {
        libusb_exit(ctx);
        return;
    }
    // registered reaches 6 only when six callbacks were registered; otherwise the thread never
    // listens and only deregisters what it did register.
    libusb_hotplug_callback_handle handles[6];
    int registered = 0;
    for (unsigned int pid : tok::settings::kProductIds) {
        const int vid = static_cast<int>(tok::settings::kVendorId);
        if (libusb_hotplug_register_callback(ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0, vid,
                                             static_cast<int>(pid), LIBUSB_HOTPLUG_MATCH_ANY,
                                             usb_arrived_callback, &m_reactions,
                                             &handles[registered]) != LIBUSB_SUCCESS) {
            break;
        }
        ++registered;
        if (libusb_hotplug_register_callback(ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, vid,
                                             static_cast<int>(pid), LIBUSB_HOTPLUG_MATCH_ANY,
                                             usb_left_callback, &m_reactions,
                                             &handles[registered]) != LIBUSB_SUCCESS) {
            // When the departure callback fails, the arrival callback of the same product id is
            // dropped too, so registered counts only complete pairs.
            libusb_hotplug_deregister_callback(ctx, handles[--registered]);
            break;
        }
        ++registered;
    }
    if (registered == 6) {
        {
            // m_ctx is published under the lock, so interrupt() sees either null or a live
            // context.
            std::lock_guard<std::mutex> hold(m_ctxLock);
            m_ctx = ctx;
        }
        m_listening = true;
        while (!m_stop.requested()) {
            // Blocks in libusb until an event or an interruption, then waits a second; that wait
            // returns true once stop is requested.
            libusb_handle_events_completed(ctx, nullptr);
            if (m_stop.waitFor(kSecond)) break;
        }
        // m_ctx is cleared under the lock before deregistration and libusb_exit, so interrupt()
        // never touches a context that is being torn down.
        std::lock_guard<std::mutex> hold(m_ctxLock);
        m_ctx = nullptr;
    }
    // Every registered callback goes before the context.
    while (registered > 0) libusb_hotplug_deregister_callback(ctx, handles[--registered]);
    libusb_exit(ctx);
}

void HotplugThread::interrupt()
{
    std::lock_guard<std::mutex> hold(m_ctxLock);
    // The lock is held during the call so that run() cannot clear and destroy the context at the
    // same moment.
    if (m_ctx) libusb_interrupt_event_handler(static_cast<libusb_context*>(m_ctx));
}

void watchRefreshFile(const std::string& dir, StopSignal& stop, const std::function<void()>& show)
{
    while (!stop.requested()) {
        if (refreshFilePresent(dir)) {
            // After the file is seen, a 100 ms pause comes before it is taken; show runs only when
            // the removal succeeded, so a file that is gone by then, or replaced by a link,
            // triggers nothing.
            if (stop.waitFor(milliseconds(100))) return;
            if (takeRefreshFile(dir)) show();
        }
        if (stop.waitFor(kSecond)) return;
    }
}

// The refresh callback queues RefreshDev on the window, the count callback reads
// window.tokenCount() from the hot-plug thread, and the pause waits on m_stop. The window is
// captured by reference, so it must outlive these threads.
BackgroundThreads::BackgroundThreads(Form& window, std::string dir)
    : m_dir(std::move(dir)),
      m_reactions([] { queueOnWindow("RefreshDev"); },
                  [&window] { return window.tokenCount(); },
                  [this](milliseconds d) { return m_stop.waitFor(d); }),
      m_hotplug(m_reactions, m_stop)
{
}

void BackgroundThreads::start()
{
    // Both std::thread members must be joined by stop() before they are destroyed; a joinable
    // std::thread calls std::terminate when destroyed.
    m_usbThread = std::thread([this] { m_hotplug.run(); });
    m_refreshThread = std::thread(
        [this] { watchRefreshFile(m_dir, m_stop, [] { queueOnWindow("RefreshDevAndShow"); }); });
}

void BackgroundThreads::stop()
{
    m_stop.request();
    // The hot-plug thread either sees the stop before it enters libusb's
    // event handling, or is woken out of it: libusb keeps the interruption
    // pending until its event handling has seen it.
    m_hotplug.interrupt();
    // Each join waits until its thread has seen the stop request; the joinable checks let stop()
    // run when start() never ran.
    if (m_usbThread.joinable()) m_usbThread.join();
    if (m_refreshThread.joinable()) m_refreshThread.join();
}

}  // namespace admin
