// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: the requester's transport. One message per
// open/write/close of the request FIFO and one per open/read/close of the
// reply FIFO, enciphered with popup_cipher.h. Waits are bounded: a request
// FIFO nobody reads starts tokprompt once and gives up after the configured
// wait; a reply wait ends when tokprompt closes the FIFO empty or stops.
#pragma once

#include "token/popup/popup_paths.h"

namespace popup {

/// What an exchange means for the notice pairing (popup_lock.h).
enum class NoticeStep { None, Open, Close };

/// Sends one request and receives its reply under the exchange lock, after
/// making sure the FIFOs exist. The plain reply length, or -1 (FIFOs
/// refused, nobody reading, write or read failure, malformed reply, reply
/// longer than capacity).
int popupExchange(const PopupConfig& config, const unsigned char* request, int length,
                  unsigned char* reply, int capacity, NoticeStep step = NoticeStep::None);

}  // namespace popup

/// Sends one message on the request FIFO. The number of bytes written, or -1.
/// Callers other than popupExchange must hold an ExchangeLock.
int pipSendMsg(const popup::PopupConfig& config, const unsigned char* msg, int len);
int pipSendMsg(const unsigned char* msg, int len);

/// Receives one message from the reply FIFO into buf (at most capacity
/// plain bytes). The plain length, or -1.
int pipRecvMsg(const popup::PopupConfig& config, unsigned char* buf, int capacity);
int pipRecvMsg(unsigned char* buf, int capacity);
