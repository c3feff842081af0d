// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the request loop (see request_loop.h).
#include "prompt/core/request_loop.h"

#include "prompt/core/pop_msg.h"
#include "prompt/core/prompt_channel.h"
#include "prompt/windows/popWinFactory.h"
#include "utility/secure/secure_wipe.h"

namespace tokprompt {

namespace {

bool isPinRequest(unsigned type)
{
    return type == popup::WND_VERIFY_PIN || type == popup::WND_VERIFY_PIN_ALT ||
           type == popup::WND_CHANGE_PIN || type == popup::WND_INIT_PIN;
}

alignas(tagPopMsgStruct) unsigned char g_request[REQUEST_BUFFER_SIZE];

}  // namespace

void serveRequest(const unsigned char* buffer, int length)
{
    if (length < 1) return;
    const unsigned type = buffer[0];
    if (isPinRequest(type) && length < static_cast<int>(popup::PIN_REQUEST_LENGTH)) {
        sendStatus(popup::POP_STATUS_ERROR);  // no whole PIN protection block
        return;
    }
    TkWnd_Base* window = popWinFactory::createPopWin(type);
    if (!window) {
        // Nothing to show. A closing command without an open notice is
        // answered so its requester does not wait for ever.
        sendStatus(type == popup::WND_CLOSE ? popup::POP_STATUS_OK : popup::POP_STATUS_ERROR);
        return;
    }
    const auto* msg = reinterpret_cast<const tagPopMsgStruct*>(buffer);
    if (window->SetMsg(msg) != 0) {
        sendStatus(popup::POP_STATUS_ERROR);
        delete window;
        return;
    }
    const bool deletesItself = window->testAttribute(Qt::WA_DeleteOnClose);
    window->exec();  // a delete-on-close window is gone afterwards
    if (!deletesItself) delete window;
}

void runRequestLoop()
{
    for (;;) {
        const int n = pipRecvMsg(g_request, sizeof g_request);
        if (n >= 1) serveRequest(g_request, n);
        tok::secure_wipe(g_request, sizeof g_request);
    }
}

}  // namespace tokprompt
