// SPDX-License-Identifier: Apache-2.0
// Pop-up program: its end of the pop-up channel (see prompt_channel.h).
#include "prompt/core/prompt_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "utility/popup/popup_cipher.h"
#include "utility/popup/popup_paths.h"
#include "utility/popup/popup_protocol.h"
#include "utility/secure/secure_wipe.h"

namespace tokprompt {

namespace {

constexpr int kSendAttempts = 10;

std::mutex g_mutex;
std::string g_dir;
ReplySink g_sink;
RequestSource g_source;
std::atomic<int> g_retryPauseMs{100};

std::string channelDir()
{
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_dir;
}

void settlePause() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

int openChannelFifo(const char* name, int flags)
{
    const int dirFd = popup::openChannelDir(channelDir(), false);
    if (dirFd < 0) return -1;
    const int fd = popup::openFifo(dirFd, name, flags);
    ::close(dirFd);
    return fd;
}

/// Waits until the request FIFO (open without blocking) has something to
/// read: data, or a writer that came and went. False when keepWaiting
/// (null: wait for ever) said to stop. A blocking open would sit in the
/// kernel until a writer came, deaf to everything else, and would hold up
/// path calls of other threads under a preload that serialises them.
bool awaitReadable(int fd, const std::function<bool()>* keepWaiting)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, keepWaiting ? RECEIVE_LOOK_MS : -1);
        if (rc > 0 || (rc < 0 && errno != EINTR)) return true;  // the read tells which
        if (rc == 0 && keepWaiting && !(*keepWaiting)()) return false;
    }
}

/// Everything the requester writes until it closes, at most the buffer.
/// Once it has begun, a message is awaited to its end: a writer that dies
/// closes its end.
int readWhole(int fd, unsigned char* cipher, int size)
{
    int got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, cipher + got, static_cast<size_t>(size - got));
        if (n > 0) {
            got += static_cast<int>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -1;
        awaitReadable(fd, nullptr);
    }
    return got;
}

/// pipRecvMsg, asking keepWaiting (when given) while nothing arrives.
int receive(unsigned char* buffer, int capacity, const std::function<bool()>* keepWaiting)
{
    if (!buffer || capacity <= 0) return -1;
    std::memset(buffer, 0, static_cast<size_t>(capacity));
    const int fd = openChannelFifo(popup::REQUEST_FIFO_NAME, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        // A refused or vanished FIFO: do not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return keepWaiting && !(*keepWaiting)() ? RECEIVE_GAVE_UP : -1;
    }
    if (!awaitReadable(fd, keepWaiting)) {
        ::close(fd);
        return RECEIVE_GAVE_UP;
    }
    unsigned char cipher[popup::CIPHER_BUFFER_SIZE];
    unsigned char plain[popup::CIPHER_BUFFER_SIZE];
    const int got = readWhole(fd, cipher, sizeof cipher);
    int plainLen = 0;
    int result = -1;
    if (got > 0 && msg_Decrypt(cipher, got, plain, &plainLen) == 0 && plainLen <= capacity) {
        std::memcpy(buffer, plain, static_cast<size_t>(plainLen));
        result = plainLen;
    }
    tok::secure_wipe(cipher, sizeof cipher);
    tok::secure_wipe(plain, sizeof plain);
    settlePause();
    ::close(fd);
    return result;
}

int writeAll(int fd, const unsigned char* data, int length)
{
    int done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    return done;
}

}  // namespace

int GetSM4Key(unsigned char* key) { return ::GetSM4Key(key); }

int msg_Encrypt(unsigned char* out, int* outLength, const unsigned char* in, int length)
{
    return ::msg_Encrypt(out, outLength, in, length);
}

int msg_Decrypt(const unsigned char* in, int length, unsigned char* out, int* outLength)
{
    return ::msg_Decrypt(in, length, out, outLength);
}

int checkPipFile(const std::string& dir, std::string* refusal)
{
    const int dirFd = popup::openChannelDir(dir, true, refusal);
    if (dirFd < 0) return -1;
    int rc = 0;
    for (const char* name : {popup::REPLY_FIFO_NAME, popup::REQUEST_FIFO_NAME}) {
        if (popup::ensureFifo(dirFd, name) == 0) continue;
        if (refusal) *refusal = popup::describeRefusal(dir + "/" + name, S_IFIFO, errno);
        rc = -1;
        break;
    }
    ::close(dirFd);
    if (rc == 0) {
        std::lock_guard<std::mutex> hold(g_mutex);
        g_dir = dir;
    }
    return rc;
}

int pipRecvMsg(unsigned char* buffer, int capacity) { return receive(buffer, capacity, nullptr); }

int pipRecvMsgWhile(unsigned char* buffer, int capacity, const std::function<bool()>& keepWaiting)
{
    return receive(buffer, capacity, &keepWaiting);
}

bool ExchangeWatch::held()
{
    if (fd_ >= 0) return false;  // seen free already, and still ours
    const int dirFd = popup::openChannelDir(channelDir(), false);
    if (dirFd < 0) return true;  // cannot look
    // Made when missing, as a requester makes it: a requester that made it
    // after this look would otherwise not wait for the reader to close.
    const int fd = ::openat(dirFd, popup::EXCHANGE_LOCK_NAME,
                            O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    const int openError = errno;
    ::close(dirFd);
    if (fd < 0) return openError != ENOENT;  // the directory went: nobody holds it
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return true;
    }
    fd_ = fd;  // kept until release(): no requester may begin meanwhile
    return false;
}

void ExchangeWatch::release()
{
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

int pipSendMsg(const unsigned char* data, int length)
{
    if (!data || length < 0 || length > popup::MAX_PLAIN_LENGTH) return -1;
    int fd = -1;
    for (int attempt = 0; attempt < kSendAttempts && fd < 0; ++attempt) {
        fd = openChannelFifo(popup::REPLY_FIFO_NAME, O_WRONLY | O_NONBLOCK);
        if (fd < 0 && attempt + 1 < kSendAttempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_retryPauseMs.load()));
    }
    if (fd < 0) return -1;  // nobody waits for this reply: drop it, keep serving
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    unsigned char cipher[popup::CIPHER_BUFFER_SIZE + 16] = {};
    int cipherLen = 0;
    int rc = msg_Encrypt(cipher, &cipherLen, data, length);
    if (rc == 0) rc = writeAll(fd, cipher, cipherLen);
    tok::secure_wipe(cipher, sizeof cipher);
    settlePause();
    ::close(fd);
    return rc;
}

void setReplySink(ReplySink sink)
{
    std::lock_guard<std::mutex> hold(g_mutex);
    g_sink = std::move(sink);
}

int sendReply(const unsigned char* data, int length)
{
    ReplySink sink;
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        sink = g_sink;
    }
    return sink ? sink(data, length) : pipSendMsg(data, length);
}

int sendStatus(unsigned char status)
{
    unsigned char reply[popup::STATUS_REPLY_LENGTH] = {status};
    return sendReply(reply, sizeof reply);
}

void setRequestSource(RequestSource source)
{
    std::lock_guard<std::mutex> hold(g_mutex);
    g_source = std::move(source);
}

int receiveRequest(unsigned char* buffer, int capacity, const std::function<bool()>& keepWaiting)
{
    RequestSource source;
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        source = g_source;
    }
    return source ? source(buffer, capacity, keepWaiting)
                  : pipRecvMsgWhile(buffer, capacity, keepWaiting);
}

void setReplyRetryPauseMs(int ms) { g_retryPauseMs.store(ms); }

}  // namespace tokprompt
