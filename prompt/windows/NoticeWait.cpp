// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the waiting thread of a notice window (see NoticeWait.h).
#include "prompt/windows/NoticeWait.h"

#include <functional>
#include <thread>

#include "prompt/core/pop_msg.h"
#include "prompt/core/prompt_channel.h"
#include "utility/secure/secure_wipe.h"

namespace tokprompt {

namespace {

void waitForClose(std::shared_ptr<NoticeWait> wait, bool answerClose)
{
    unsigned char buffer[REQUEST_BUFFER_SIZE];
    ExchangeWatch watch;
    const std::function<bool()> requesterThere = [&watch] { return watch.held(); };
    for (;;) {
        const int n = receiveRequest(buffer, sizeof buffer, requesterThere);
        if (n == RECEIVE_GAVE_UP) {
            // Nobody waits for an answer: writing one could only reach the
            // next requester as the reply to its own request. The reader is
            // closed; the next requester may begin.
            watch.release();
            tok::secure_wipe(buffer, sizeof buffer);
            wait->requesterGone.store(true);
            return;
        }
        if (n < 1) continue;
        if (buffer[0] & 0x80) break;
        sendStatus(popup::POP_STATUS_ERROR);
    }
    tok::secure_wipe(buffer, sizeof buffer);
    wait->closeRequested.store(true);
    if (answerClose) sendStatus(popup::POP_STATUS_OK);
}

}  // namespace

void startNoticeWait(std::shared_ptr<NoticeWait> wait, bool answerClose)
{
    std::thread(waitForClose, std::move(wait), answerClose).detach();
}

}  // namespace tokprompt
