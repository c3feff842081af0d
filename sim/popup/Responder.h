// SPDX-License-Identifier: Apache-2.0
// Scripted pop-up responder: plays tokprompt's side of the pop-up channel
// for tests and demos. It reads requests from the request FIFO of a channel
// directory, answers them on the reply FIFO as the pop-up program does
// (PIN requests with PIN transport blocks made from a scripted PIN, notices
// and messages at once, cancels and failures on request) and records every
// request. It holds the channel's running lock while it serves, so
// requesters see a running pop-up program. Runs on its own thread
// (start/stop) or in the caller's (serveOne).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/popup/popup_ossl.h"
#include "token/popup/popup_paths.h"

namespace popsim {

/// One scripted answer.
struct Action {
    enum Kind {
        Ok,         ///< status 0 (a PIN request gets no block: use Pin)
        Cancel,     ///< status 2
        Error,      ///< status 1
        Pin,        ///< PIN reply (113, 115, 117) or change reply (114: pin, newPin)
        Raw,        ///< this plain reply as it stands
        Eof,        ///< open the reply FIFO and close it without a reply
        Vanish,     ///< read the request, then stop serving and drop the running lock
    };
    Kind kind = Ok;
    std::string pin;
    std::string newPin;
    Bytes raw;
    Bytes nonce;  ///< Pin: put this nonce in the block instead of the request's

    static Action ok() { return Action{}; }
    static Action cancel() { return make(Cancel); }
    static Action error() { return make(Error); }
    static Action pinReply(const std::string& p)
    {
        Action a = make(Pin);
        a.pin = p;
        return a;
    }
    static Action changeReply(const std::string& oldPin, const std::string& newPinValue)
    {
        Action a = pinReply(oldPin);
        a.newPin = newPinValue;
        return a;
    }
    static Action rawReply(const Bytes& plain)
    {
        Action a = make(Raw);
        a.raw = plain;
        return a;
    }
    static Action eof() { return make(Eof); }
    static Action vanish() { return make(Vanish); }

private:
    static Action make(Kind k)
    {
        Action a;
        a.kind = k;
        return a;
    }
};

/// One request as the responder saw it.
struct Request {
    Bytes cipher;       ///< as read from the request FIFO
    Bytes plain;        ///< decrypted (empty when it did not decrypt)
    std::uint8_t wndType = 0;
    std::uint32_t subCode = 0;
    std::uint32_t param = 0;
    Bytes payload;
    Bytes replyPlain;   ///< the answer's plain form (empty: none sent)
    Bytes replyCipher;  ///< the answer as written to the reply FIFO
    bool delivered = false;  ///< a requester had the reply FIFO open
};

class Responder {
public:
    /// Serves the channel directory dir (made and checked as the library
    /// does). holdRunningLock: take the pop-up program's running lock.
    explicit Responder(const std::string& dir, bool holdRunningLock = true);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    /// False when the directory or FIFOs were refused or the running lock
    /// is held by someone else.
    bool ready() const { return ready_; }

    /// Answers the next request, whatever it is.
    void pushAny(const Action& a);
    /// Answers the next PIN request (113, 114, 115, 117).
    void pushPin(const Action& a);
    /// Answers the next notice, message or close (116, 118, 119, 163).
    void pushOther(const Action& a);
    /// PIN used for PIN entry requests (113, 115, 117) with nothing
    /// scripted; empty: cancel. Change requests are cancelled unless scripted.
    void setDefaultPin(const std::string& pin);

    /// Serves on a thread of its own until stop().
    bool start();
    void stop();
    /// Serves one request in the calling thread; false on timeout or stop.
    bool serveOne(int timeoutMs);

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    /// Waits until at least n requests were recorded.
    bool waitForRequests(std::size_t n, int timeoutMs) const;
    /// Whether it still serves (Vanish ends it).
    bool serving() const;

private:
    int receive(int timeoutMs, Request& req);
    bool awaitRequest(int fd, int timeoutMs);
    Action nextAction(std::uint8_t wnd);
    Bytes answer(const Request& req, const Action& a);
    bool deliver(Request& req, const Bytes& plain, bool empty);
    void record(const Request& req);

    std::string dir_;
    popup::PopupInstanceLock running_;
    bool ready_ = false;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Action> any_, pin_, other_;
    std::string defaultPin_;
    std::vector<Request> log_;
    bool serving_ = true;
};

}  // namespace popsim
