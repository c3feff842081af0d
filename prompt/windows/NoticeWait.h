// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the waiting thread of a notice window. While a notice is
// on screen the thread alone reads the request FIFO, into its own buffer,
// until the requester's closing command (first byte 0x80 or above) comes;
// any other message is answered with an error status and the wait goes on.
// A requester that is gone sends no closing command: the requester holds
// the exchange lock for the notice's whole life, so once the lock is seen
// free the wait ends without an answer and the window closes. The thread
// is detached; it shares only the atomic flags.
#pragma once

#include <atomic>
#include <memory>

namespace tokprompt {

struct NoticeWait {
    std::atomic<bool> closeRequested{false};  ///< the closing command came
    std::atomic<bool> requesterGone{false};   ///< nobody holds the exchange any more

    bool ended() const { return closeRequested.load() || requesterGone.load(); }
};

/// Starts the detached waiting thread. answerClose: reply OK as soon as
/// the closing command is read (otherwise the window answers it).
void startNoticeWait(std::shared_ptr<NoticeWait> wait, bool answerClose);

}  // namespace tokprompt
