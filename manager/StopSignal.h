// SPDX-License-Identifier: Apache-2.0
// Manager tool: the stop request of the background threads. Their pauses
// wait on it, so quitting wakes them at once instead of after a sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace admin {

class StopSignal {
public:
    /// Waits up to d; true when a stop was requested (before or meanwhile).
    bool waitFor(std::chrono::milliseconds d)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_cv.wait_for(hold, d, [this] { return m_stop; });
    }
    void request()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_cv.notify_all();
    }
    bool requested()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_stop;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_stop = false;
};

}  // namespace admin
