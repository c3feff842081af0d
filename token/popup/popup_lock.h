// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: one exchange at a time per user. Every
// exchange holds an flock on a file of the channel directory; a notice keeps
// it until the WND_CLOSE that ends the notice, so no other requester's
// request or reply can fall between the two.
#pragma once

#include <string>

namespace popup {

class ExchangeLock {
public:
    /// Blocks until this exchange may run. A thread that holds an open
    /// notice of the same directory goes on under that notice's hold.
    explicit ExchangeLock(const std::string& dir);
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

    /// False when the lock file could not be opened or locked.
    bool held() const { return borrowed_ || fd_ >= 0; }
    /// A notice is now on screen: keep the hold until endNotice().
    void keepForNotice();

private:
    std::string dir_;
    int fd_ = -1;
    bool borrowed_ = false;
};

/// Gives up the hold of the notice this thread keeps open on dir, if any.
void endNotice(const std::string& dir);

/// Ends the notice's hold when the exchange that closes the notice ends,
/// whichever way it ends: a hold left behind would make every later
/// requester of this user wait for ever.
class NoticeCloser {
public:
    NoticeCloser(const std::string& dir, bool closing) : dir_(dir), closing_(closing) {}
    ~NoticeCloser()
    {
        if (closing_) endNotice(dir_);
    }
    NoticeCloser(const NoticeCloser&) = delete;
    NoticeCloser& operator=(const NoticeCloser&) = delete;

private:
    const std::string& dir_;
    bool closing_;
};

}  // namespace popup
