// SPDX-License-Identifier: Apache-2.0
// Scripted pop-up responder (Responder.h). Receiving and answering follow
// the pop-up program: open the request FIFO, read until the writer closes,
// close; answer on the reply FIFO opened without blocking, ten attempts
// 100 ms apart.
#include "sim/popup/Responder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "token/popup/popup_protocol.h"

namespace popsim {

namespace {

using namespace popup;
using Clock = std::chrono::steady_clock;

// Window types treated as PIN requests: they must carry a protection block and are served from the
// PIN queue.
bool isPinRequest(std::uint8_t w)
{
    return w == WND_VERIFY_PIN || w == WND_CHANGE_PIN || w == WND_INIT_PIN ||
           w == WND_VERIFY_PIN_ALT;
}

// Types that get an action; any other type is only recorded.
bool isKnown(std::uint8_t w)
{
    return isPinRequest(w) || w == WND_PIN_NOTICE || w == WND_MESSAGE ||
           w == WND_SCREEN_CONFIRM || w == WND_CLOSE;
}

Bytes statusReply(std::uint8_t status)
{
    // Status byte first; the rest of the fixed-length reply is zero.
    Bytes r(STATUS_REPLY_LENGTH, 0);
    r[0] = status;
    return r;
}

void pause200us() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

void parse(Request& req)
{
    const Bytes& p = req.plain;
    if (p.empty()) return;
    req.wndType = p[0];
    // The type is byte 0. Sub-code, parameter and payload are read only when the plaintext reaches
    // the payload offset; otherwise they keep their defaults.
    if (p.size() >= REQ_OFF_PAYLOAD) {
        req.subCode = getLe32(p.data() + REQ_OFF_SUBCODE);
        req.param = getLe32(p.data() + REQ_OFF_PARAM);
        req.payload.assign(p.begin() + REQ_OFF_PAYLOAD, p.end());
    }
}

}  // namespace

Responder::Responder(const std::string& dir, bool holdRunningLock) : dir_(dir)
{
    // A requester that gave up must not take the test process down.
    std::signal(SIGPIPE, SIG_IGN);
    const int dirFd = openChannelDir(dir_, true);
    if (dirFd < 0) return;
    const bool fifos = ensureFifo(dirFd, REQUEST_FIFO_NAME) == 0 &&
                       ensureFifo(dirFd, REPLY_FIFO_NAME) == 0;
    ::close(dirFd);
    if (!fifos || (holdRunningLock && !running_.acquire(dir_))) return;
    // ready_ is set only here, after the directory, both FIFOs and any requested lock are in
    // place; otherwise start and serveOne refuse. The non-blocking stop pipe means stop's write
    // never waits.
    ready_ = ::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) == 0;
}

Responder::~Responder()
{
    // The thread is joined before the stop pipe it polls is closed.
    stop();
    for (int fd : stopPipe_)
        if (fd >= 0) ::close(fd);
}

void Responder::pushAny(const Action& a)
{
    std::lock_guard<std::mutex> hold(mutex_);
    any_.push_back(a);
}

void Responder::pushPin(const Action& a)
{
    std::lock_guard<std::mutex> hold(mutex_);
    pin_.push_back(a);
}

void Responder::pushOther(const Action& a)
{
    std::lock_guard<std::mutex> hold(mutex_);
    other_.push_back(a);
}

void Responder::setDefaultPin(const std::string& pin)
{
    std::lock_guard<std::mutex> hold(mutex_);
    defaultPin_ = pin;
}

bool Responder::start()
{
    // Refuses when not ready or already running; the thread serves until serveOne returns false.
    if (!ready_ || thread_.joinable()) return false;
    thread_ = std::thread([this] {
        while (serveOne(-1)) {
        }
    });
    return true;
}

void Responder::stop()
{
    // Nothing reads this byte, so the stop pipe stays readable and every later serveOne returns
    // false at once.
    if (stopPipe_[1] >= 0) {
        const char one = 1;
        while (::write(stopPipe_[1], &one, 1) < 0 && errno == EINTR) {
        }
    }
    if (thread_.joinable()) thread_.join();
}

/// 1: a request was read (possibly undecryptable); 0: nothing yet (time
/// out, stop, or a writer that left without writing); -1: FIFO refused.
/// A request is read until its writer closes, as the pop-up program reads
/// it: a reader that closed after the first read would leave that writer
/// behind, the next open would see its end-of-file at once, and a request
/// written while that reader is closing would be lost.
int Responder::receive(int timeoutMs, Request& req)
{
    const int dirFd = openChannelDir(dir_, false);
    if (dirFd < 0) return -1;
    // Opening the read end without blocking succeeds even with no writer. Only the first wait is
    // bounded by timeoutMs; later waits last until the writer closes or stop is called.
    const int fd = openFifo(dirFd, REQUEST_FIFO_NAME, O_RDONLY | O_NONBLOCK);
    ::close(dirFd);
    if (fd < 0) return -1;
    unsigned char buf[CIPHER_BUFFER_SIZE];
    std::size_t got = 0;
    bool begun = false;
    while (got < sizeof(buf)) {
        if (!awaitRequest(fd, begun ? -1 : timeoutMs)) break;  // time out or stop
        begun = true;
        const ssize_t n = ::read(fd, buf + got, sizeof(buf) - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // Zero means end of file; EAGAIN and EINTR go back to polling.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;  // writer closed
    }
    if (got > 0) {
        req.cipher.assign(buf, buf + got);
        // When decryption leaves plain empty, serveOne records the request without answering it.
        channelDecrypt(req.cipher, req.plain);
        parse(req);
    }
    if (begun) pause200us();
    ::close(fd);
    return got > 0 ? 1 : 0;
}

/// True when the request FIFO has something to read (data or a writer
/// that closed); false on time out or stop.
bool Responder::awaitRequest(int fd, int timeoutMs)
{
    pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int rc;
    do {
        rc = ::poll(p, 2, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // A readable stop pipe wins even when the FIFO is also ready; an interrupted poll restarts
    // with the full timeout.
    return rc > 0 && !(p[1].revents & POLLIN);
}

bool Responder::serveOne(int timeoutMs)
{
    // One deadline covers the whole call: a receive that found nothing reopens the FIFO with the
    // time left, and timeoutMs < 0 waits without limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Request req;
    for (;;) {
        if (!serving() || !ready_) return false;
        int left = -1;
        if (timeoutMs >= 0) {
            left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) return false;
        }
        pollfd s{stopPipe_[0], POLLIN, 0};
        if (::poll(&s, 1, 0) > 0) return false;
        const int got = receive(left, req);
        if (got < 0) return false;
        if (got > 0) break;
    }
    if (req.plain.empty()) {  // nothing the program could read: no answer
        record(req);
        return true;
    }
    const std::uint8_t w = req.wndType;
    // A PIN request with a wrong protection length gets an error reply without using a queued
    // action.
    if (isPinRequest(w) && req.param != PROTECT_BLOCK_LENGTH) {
        deliver(req, statusReply(POP_STATUS_ERROR), false);
        return true;
    }
    if (!isKnown(w)) {
        record(req);
        return true;
    }
    const Action a = nextAction(w);
    // Vanish records the request, stops serving and releases the running lock, and sends no
    // answer; serveOne then returns false.
    if (a.kind == Action::Vanish) {
        record(req);
        std::lock_guard<std::mutex> hold(mutex_);
        serving_ = false;
        running_.release();
        return false;
    }
    // Eof opens the reply FIFO and closes it without writing.
    deliver(req, a.kind == Action::Eof ? Bytes() : answer(req, a), a.kind == Action::Eof);
    return true;
}

Action Responder::nextAction(std::uint8_t w)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // any_ is consulted before the per-kind queue; each action taken is used once.
    std::deque<Action>& typed = isPinRequest(w) ? pin_ : other_;
    for (std::deque<Action>* q : {&any_, &typed}) {
        if (q->empty()) continue;
        Action a = q->front();
        q->pop_front();
        return a;
    }
    if (!isPinRequest(w)) return Action::ok();
    // Defaults when the queues are empty: OK for other types; cancel for a change-PIN request or
    // when no default PIN is set; otherwise the default PIN.
    if (defaultPin_.empty() || w == WND_CHANGE_PIN) return Action::cancel();
    return Action::pinReply(defaultPin_);
}

Bytes Responder::answer(const Request& req, const Action& a)
{
    switch (a.kind) {
    case Action::Cancel: return statusReply(POP_STATUS_CANCEL);
    case Action::Error: return statusReply(POP_STATUS_ERROR);
    case Action::Raw: return a.raw;
    case Action::Pin: break;
    default: return statusReply(POP_STATUS_OK);
    }
    // A Pin action that meets a non-PIN request is answered OK.
    if (!isPinRequest(req.wndType)) return statusReply(POP_STATUS_OK);
    Bytes protection(req.payload.begin(),
                     req.payload.begin() + std::min<std::size_t>(req.payload.size(), PROTECT_BLOCK_LENGTH));
    // A 16-byte nonce in the action overwrites the start of the protection block, but only when
    // the payload supplied a full block.
    if (a.nonce.size() == 16 && protection.size() == PROTECT_BLOCK_LENGTH)
        std::copy(a.nonce.begin(), a.nonce.end(), protection.begin());
    // Change-PIN builds the old and new blocks from the same protection block; either failure
    // turns into an error status.
    const bool change = req.wndType == WND_CHANGE_PIN;
    Bytes first, second;
    if (!buildTransportBlock(protection, a.pin, first) ||
        (change && !buildTransportBlock(protection, a.newPin, second)))
        return statusReply(POP_STATUS_ERROR);

    Bytes r(change ? CHANGE_REPLY_LENGTH : PIN_REPLY_LENGTH, 0);
    // Each block is preceded by its length twice: as a little-endian 32-bit field and as a single
    // byte.
    putLe32(r.data() + REP_OFF_FIRSTLEN, TRANSPORT_BLOCK_LENGTH);
    r[REP_OFF_FIRST_LENBYTE] = TRANSPORT_BLOCK_LENGTH;
    std::copy(first.begin(), first.end(), r.begin() + REP_OFF_FIRST_BLOCK);
    if (change) {
        putLe32(r.data() + REP_OFF_SECONDLEN, TRANSPORT_BLOCK_LENGTH);
        r[REP_OFF_SECOND_LENBYTE] = TRANSPORT_BLOCK_LENGTH;
        std::copy(second.begin(), second.end(), r.begin() + REP_OFF_SECOND_BLOCK);
    }
    return r;
}

bool Responder::deliver(Request& req, const Bytes& plain, bool empty)
{
    req.replyPlain = plain;
    req.replyCipher = empty ? Bytes() : channelEncrypt(plain);
    // The log index is taken before recording, so the delivered flag can be set on this entry
    // after the write.
    const std::size_t index = [&] {
        std::lock_guard<std::mutex> hold(mutex_);
        return log_.size();
    }();
    record(req);
    int fd = -1;
    // A non-blocking open of a FIFO's write end fails while no reader has it open, so the open is
    // retried. A stop seen during a wait gives up at once.
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        const int dirFd = openChannelDir(dir_, false);
        fd = dirFd < 0 ? -1 : openFifo(dirFd, REPLY_FIFO_NAME, O_WRONLY | O_NONBLOCK);
        if (dirFd >= 0) ::close(dirFd);
        pollfd s{stopPipe_[0], POLLIN, 0};
        if (fd < 0 && ::poll(&s, 1, 100) > 0) return false;
    }
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    // Switched back to blocking, so the write waits for pipe space rather than returning short or
    // with EAGAIN.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bool ok = true;
    if (!empty)
        ok = ::write(fd, req.replyCipher.data(), req.replyCipher.size()) ==
             static_cast<ssize_t>(req.replyCipher.size());
    pause200us();
    ::close(fd);
    std::lock_guard<std::mutex> hold(mutex_);
    // An Eof reply counts as delivered once the FIFO was opened.
    if (index < log_.size()) log_[index].delivered = ok;
    return ok;
}

void Responder::record(const Request& req)
{
    std::lock_guard<std::mutex> hold(mutex_);
    log_.push_back(req);
    // Wakes waitForRequests, which counts every recorded request, answered or not.
    changed_.notify_all();
}

std::vector<Request> Responder::requests() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
}

std::size_t Responder::requestCount() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return log_.size();
}

bool Responder::waitForRequests(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> hold(mutex_);
    // True once at least n requests are logged; false on time out.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return log_.size() >= n; });
}

bool Responder::serving() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return serving_;
}

}  // namespace popsim
