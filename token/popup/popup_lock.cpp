// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: the per-user exchange lock (popup_lock.h).
// flock locks belong to open file descriptions, so each exchange opens its
// own: two threads of one process wait for each other like two processes.
#include "token/popup/popup_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "token/popup/popup_paths.h"
#include "token/popup/popup_protocol.h"
#include "utility/base/LibraryLifetime.h"

namespace popup {

namespace {

/// Open notices of this process, by channel directory.
struct NoticeHold {
    int fd;
    std::thread::id owner;
};

void unlockAndClose(int fd)
{
    while (::flock(fd, LOCK_UN) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

struct NoticeTable {
    ~NoticeTable()
    {
        for (const auto& entry : holds) unlockAndClose(entry.second.fd);
    }
    std::mutex mutex;
    std::map<std::string, NoticeHold> holds;
};

/// Made on first use and kept until the library is unloaded: exchanges may
/// run from a host's exit handler.
NoticeTable& notices()
{
    static NoticeTable* const table = keptUntilUnload(new NoticeTable);
    return *table;
}

int openAndLock(const std::string& dir)
{
    const int dirFd = openChannelDir(dir, true);
    if (dirFd < 0) return -1;
    const int fd = ::openat(dirFd, EXCHANGE_LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                            0600);
    ::close(dirFd);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ExchangeLock::ExchangeLock(const std::string& dir) : dir_(dir)
{
    {
        NoticeTable& table = notices();
        std::lock_guard<std::mutex> hold(table.mutex);
        auto it = table.holds.find(dir_);
        if (it != table.holds.end() && it->second.owner == std::this_thread::get_id()) {
            borrowed_ = true;
            return;
        }
    }
    fd_ = openAndLock(dir_);
}

ExchangeLock::~ExchangeLock()
{
    if (fd_ >= 0) unlockAndClose(fd_);
}

void ExchangeLock::keepForNotice()
{
    if (borrowed_ || fd_ < 0) return;
    NoticeTable& table = notices();
    std::lock_guard<std::mutex> hold(table.mutex);
    if (table.holds.count(dir_) != 0) return;  // another thread's notice; ours ends now
    table.holds[dir_] = NoticeHold{fd_, std::this_thread::get_id()};
    fd_ = -1;
}

void endNotice(const std::string& dir)
{
    NoticeTable& table = notices();
    std::lock_guard<std::mutex> hold(table.mutex);
    auto it = table.holds.find(dir);
    if (it == table.holds.end() || it->second.owner != std::this_thread::get_id()) return;
    unlockAndClose(it->second.fd);
    table.holds.erase(it);
}

}  // namespace popup
