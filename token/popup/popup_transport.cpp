// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: the requester's transport (popup_transport.h).
#include "token/popup/popup_transport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "token/popup/popup_cipher.h"
#include "token/popup/popup_launch.h"
#include "token/popup/popup_lock.h"
#include "token/popup/popup_protocol.h"
#include "utility/secure/secure_wipe.h"

namespace {

using popup::PopupConfig;
using Clock = std::chrono::steady_clock;

/// The pause after each write and read that gives the other side time to
/// close and reopen its end.
void settlePause() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

/// Keeps a reader that went away from killing the host with SIGPIPE: the
/// signal is blocked for this thread during the write and a pending one that
/// the write raised is taken back.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
    }
    ~SigpipeGuard()
    {
        if (raised_ && !wasPending_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    void raised() { raised_ = true; }

private:
    sigset_t pipeSet_;
    sigset_t old_;
    bool wasPending_ = false;
    bool raised_ = false;
};

/// Opens the request FIFO for writing once tokprompt reads it. With no
/// reader, tokprompt is started once when it is not running; the wait ends
/// at once when it cannot be started, else after config.openWaitMs.
int openRequestFifo(const PopupConfig& config, int dirFd)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(config.openWaitMs);
    bool started = false;
    for (;;) {
        const int fd = popup::openFifo(dirFd, popup::REQUEST_FIFO_NAME, O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
            ::close(fd);
            return -1;
        }
        if (errno != ENXIO) return -1;
        if (!started && !popup::isPopupRunning(config.dir)) {
            if (popup::startPopupProgram(config) != popup::StartResult::Started) return -1;
            started = true;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(config.retryStepMs));
    }
}

int writeAll(int fd, const unsigned char* data, int length)
{
    SigpipeGuard guard;
    int done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno == EPIPE) guard.raised();
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done;
}

/// Waits for data or end-of-file on the reply FIFO. Before any writer has
/// opened it the FIFO reports nothing, so a wait that times out checks that
/// tokprompt still runs: one that died before answering ends the wait.
bool waitReadable(const PopupConfig& config, int fd)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, config.livenessMs);
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
        if (rc == 0 && !popup::isPopupRunning(config.dir)) return false;
    }
}

/// Reads one whole ciphertext: everything the writer sends until it closes.
int readCiphertext(const PopupConfig& config, int fd, unsigned char* cipher)
{
    int got = 0;
    while (got < popup::CIPHER_BUFFER_SIZE) {
        const ssize_t n = ::read(fd, cipher + got, static_cast<size_t>(popup::CIPHER_BUFFER_SIZE - got));
        if (n > 0) {
            got += static_cast<int>(n);
            continue;
        }
        if (n == 0) break;  // writer closed: the message is complete (or there is none)
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !waitReadable(config, fd)) return -1;
    }
    return got > 0 ? got : -1;
}

}  // namespace

int pipSendMsg(const PopupConfig& config, const unsigned char* msg, int len)
{
    if (!msg || len < 0 || len > popup::MAX_PLAIN_LENGTH) return -1;
    const int dirFd = popup::openChannelDir(config.dir, false);
    if (dirFd < 0) return -1;
    const int fd = openRequestFifo(config, dirFd);
    ::close(dirFd);
    if (fd < 0) return -1;

    unsigned char cipher[popup::CIPHER_BUFFER_SIZE + 16];
    int cipherLen = 0;
    int rc = msg_Encrypt(cipher, &cipherLen, msg, len);
    if (rc == 0) rc = writeAll(fd, cipher, cipherLen);
    tok::secure_wipe(cipher, sizeof(cipher));
    settlePause();
    ::close(fd);
    return rc;
}

int pipSendMsg(const unsigned char* msg, int len) { return pipSendMsg(popup::popupConfig(), msg, len); }

int pipRecvMsg(const PopupConfig& config, unsigned char* buf, int capacity)
{
    if (!buf || capacity < 0) return -1;
    const int dirFd = popup::openChannelDir(config.dir, false);
    if (dirFd < 0) return -1;
    // Non-blocking open: a blocking one would wait for ever for a writer
    // that never comes.
    const int fd = popup::openFifo(dirFd, popup::REPLY_FIFO_NAME, O_RDONLY | O_NONBLOCK);
    ::close(dirFd);
    if (fd < 0) return -1;

    unsigned char cipher[popup::CIPHER_BUFFER_SIZE];
    unsigned char plain[popup::CIPHER_BUFFER_SIZE];
    int result = -1;
    const int got = waitReadable(config, fd) ? readCiphertext(config, fd, cipher) : -1;
    int plainLen = 0;
    if (got > 0 && msg_Decrypt(cipher, got, plain, &plainLen) == 0 && plainLen <= capacity) {
        for (int i = 0; i < plainLen; ++i) buf[i] = plain[i];
        result = plainLen;
    }
    tok::secure_wipe(cipher, sizeof(cipher));
    tok::secure_wipe(plain, sizeof(plain));
    settlePause();
    ::close(fd);
    return result;
}

int pipRecvMsg(unsigned char* buf, int capacity) { return pipRecvMsg(popup::popupConfig(), buf, capacity); }

namespace popup {

int popupExchange(const PopupConfig& config, const unsigned char* request, int length,
                  unsigned char* reply, int capacity, NoticeStep step)
{
    // Declared first, so that it runs after the exchange lock is given up.
    NoticeCloser closer(config.dir, step == NoticeStep::Close);
    if (checkPipFile(config) != 0) return -1;
    ExchangeLock lock(config.dir);
    if (!lock.held()) return -1;
    int n = pipSendMsg(config, request, length) < 0 ? -1 : pipRecvMsg(config, reply, capacity);
    if (step == NoticeStep::Open && n > 0 && reply[0] == POP_STATUS_OK) lock.keepForNotice();
    return n;
}

}  // namespace popup
