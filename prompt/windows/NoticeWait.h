// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the waiting thread of a notice window. While a notice is
// on screen the thread alone reads the request FIFO, into its own buffer,
// until the requester's closing command (first byte 0x80 or above) comes;
// any other message is answered with an error status and the wait goes on.
// The thread is detached; it shares only the atomic close flag.
#pragma once

#include <atomic>
#include <memory>

namespace tokprompt {

struct NoticeWait {
    std::atomic<bool> closeRequested{false};
};

/// Starts the detached waiting thread. answerClose: reply OK as soon as
/// the closing command is read (otherwise the window answers it).
void startNoticeWait(std::shared_ptr<NoticeWait> wait, bool answerClose);

}  // namespace tokprompt
