// SPDX-License-Identifier: Apache-2.0
// Pop-up program: its end of the pop-up channel. It reads requests from the
// request FIFO and writes replies to the reply FIFO of the per-user channel
// directory (the directory, FIFO checks and message cipher are the ones the
// libraries use, from utility/popup). The windows send their replies
// through sendReply(), which tests may redirect.
#pragma once

#include <functional>
#include <string>

namespace tokprompt {

/// Copies the 16-byte FIFO key into key; 0, or -1 for a null pointer.
int GetSM4Key(unsigned char* key);
/// Pads (1..16 bytes of the pad count) and enciphers; 0, or -1.
int msg_Encrypt(unsigned char* out, int* outLength, const unsigned char* in, int length);
/// Deciphers and unpads; 0, or -1 (length not a positive multiple of 16,
/// padding outside 1..16).
int msg_Decrypt(const unsigned char* in, int length, unsigned char* out, int* outLength);

/// Opens (creating) the channel directory and makes sure both FIFOs exist,
/// first the reply FIFO, then the request FIFO. 0, or -1; the refused path
/// and why in *refusal when given (popup::describeRefusal).
int checkPipFile(const std::string& dir, std::string* refusal = nullptr);

/// Receives one request into buffer (cleared first). The plain length, or
/// -1 for nothing usable: a failed open or read, a read that is not a
/// positive multiple of 16, bad padding, or a plain request longer than
/// capacity. Blocks until a requester writes.
int pipRecvMsg(unsigned char* buffer, int capacity);

/// What pipRecvMsgWhile returns when keepWaiting said to stop.
constexpr int RECEIVE_GAVE_UP = -2;
/// How often a waiting receive asks whether it should go on.
constexpr int RECEIVE_LOOK_MS = 500;
/// pipRecvMsg that asks keepWaiting every RECEIVE_LOOK_MS while nothing
/// arrives, and gives up (RECEIVE_GAVE_UP) when it answers false. The FIFO
/// stays open between the looks, so a requester is never turned away.
int pipRecvMsgWhile(unsigned char* buffer, int capacity, const std::function<bool()>& keepWaiting);

/// Whether a requester still holds the exchange lock of the channel, for a
/// notice that waits for its requester's closing command.
class ExchangeWatch {
public:
    ExchangeWatch() = default;
    ~ExchangeWatch() { release(); }
    ExchangeWatch(const ExchangeWatch&) = delete;
    ExchangeWatch& operator=(const ExchangeWatch&) = delete;

    /// True while a requester holds the lock, and when the channel cannot
    /// be looked at. False when the lock was free: nobody waits for the
    /// notice any more. The lock is then taken and kept until release(), so
    /// that the waiting reader can close the request FIFO before the next
    /// requester may open it: a request written into a reader that is
    /// closing would be lost.
    bool held();
    /// Lets the next requester begin (after the reader has closed).
    void release();

private:
    int fd_ = -1;
};

/// Sends one reply. Tries to open the reply FIFO up to ten times, 100 ms
/// apart; with no reader the reply is dropped (-1) and the program goes on.
/// The result of the write, or -1.
int pipSendMsg(const unsigned char* data, int length);

/// The reply path the windows use: pipSendMsg unless replaced (tests).
using ReplySink = std::function<int(const unsigned char*, int)>;
void setReplySink(ReplySink sink);
int sendReply(const unsigned char* data, int length);
/// The 10-byte status reply.
int sendStatus(unsigned char status);

/// The request path of the notice windows' waiting threads:
/// pipRecvMsgWhile unless replaced (tests).
using RequestSource = std::function<int(unsigned char*, int, const std::function<bool()>&)>;
void setRequestSource(RequestSource source);
int receiveRequest(unsigned char* buffer, int capacity, const std::function<bool()>& keepWaiting);

/// Pause between attempts to open the reply FIFO (100 ms; tests shorten it).
void setReplyRetryPauseMs(int ms);

}  // namespace tokprompt
