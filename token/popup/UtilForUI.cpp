// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: the request client (UtilForUI.h). Reply
// checks follow the record layout; a reply too short for the blocks it
// claims is refused before any block is read.
#include "token/popup/UtilForUI.h"

#include "token/popup/popup_protocol.h"
#include "token/popup/popup_transport.h"
#include "token/types/TokenResult.h"
#include "utility/secure/secure_wipe.h"

using namespace popup;

namespace {

/// Reply storage that is wiped when the call ends.
struct ReplyBuffer {
    // Zero-initialised so that the wipe in the destructor covers the whole array, however much of
    // it an exchange filled.
    unsigned char bytes[CHANGE_REPLY_CAPACITY] = {};
    ~ReplyBuffer() { tok::secure_wipe(bytes, sizeof(bytes)); }
};

/// The one PIN transport block of a PIN reply with status OK.
int takeOneBlock(const unsigned char* r, int n, ByteArrayBuffer& out)
{
    // Both the 32-bit length field and the single length byte must equal TRANSPORT_BLOCK_LENGTH.
    // The reply must also reach PIN_REPLY_LENGTH before any block byte is copied, so a short reply
    // is refused before it is read.
    if (n < static_cast<int>(PIN_REPLY_LENGTH) || getLe32(r + REP_OFF_FIRSTLEN) != TRANSPORT_BLOCK_LENGTH ||
        r[REP_OFF_FIRST_LENBYTE] != TRANSPORT_BLOCK_LENGTH)
        return tok::E_T_POPUP_REPLY;
    out.append(r + REP_OFF_FIRST_BLOCK, TRANSPORT_BLOCK_LENGTH);
    // Callers clear out first, so an empty buffer here means the append stored nothing; that is
    // reported as E_T_FAIL, not as success.
    return out.isEmpty() ? tok::E_T_FAIL : tok::E_T_SUCCESS;
}

}  // namespace

UtilForUI::UtilForUI() : UtilForUI(popupConfig()) {}

UtilForUI::UtilForUI(const PopupConfig& config) : config_(config)
{
    // UIDynamiLoad::load always returns true; its result is not checked.
    Singleton<UIDynamiLoad>::getInstance()->load();
}

int UtilForUI::pinExchange(unsigned char wnd, const ByteArray& block, unsigned char* reply,
                           int capacity)
{
    const unsigned int blockLen = block.length();
    // Refuses a block that would push the request past MAX_PLAIN_LENGTH once the REQ_OFF_PAYLOAD
    // header bytes are added.
    if (blockLen > static_cast<unsigned int>(MAX_PLAIN_LENGTH) - REQ_OFF_PAYLOAD)
        return -1;
    // Request layout: byte 0 is the window code and a little-endian 32-bit payload length sits at
    // REQ_OFF_PARAM, both before the payload.
    ByteArray request(static_cast<unsigned char>(0), REQ_OFF_PAYLOAD);
    request.setAt(0, wnd);
    putLe32(request.data() + REQ_OFF_PARAM, blockLen);
    // An empty block still sends one zero byte of payload while the length field says 0.
    if (blockLen != 0)
        request.append(block);
    else
        request.append(static_cast<unsigned char>(0));
    return popupExchange(config_, request.data(), static_cast<int>(request.length()), reply,
                         capacity);
}

int UtilForUI::statusExchange(unsigned char wnd, unsigned int subCode, unsigned int param,
                              NoticeStep step, bool statusMatters)
{
    // Only the window code is given; the brace initialiser zeroes the rest of the short request.
    unsigned char request[SHORT_REQUEST_LENGTH] = {wnd};
    putLe32(request + REQ_OFF_SUBCODE, subCode);
    putLe32(request + REQ_OFF_PARAM, param);
    ReplyBuffer r;
    const int n = popupExchange(config_, request, sizeof(request), r.bytes, REPLY_CAPACITY,
                                step);
    if (n < 0) return tok::E_T_POPUP_IO;
    // With statusMatters false, any reply, even an empty one, counts as success; only a transport
    // failure is reported.
    if (!statusMatters) return tok::E_T_SUCCESS;
    if (n < 1) return tok::E_T_POPUP_REPLY;
    return r.bytes[0] == POP_STATUS_OK ? tok::E_T_SUCCESS : tok::E_T_USER_CANCEL;
}

int UtilForUI::showUiForInputPin(const ByteArray& block, ByteArrayBuffer& out)
{
    out.clear();
    ReplyBuffer r;
    const int n = pinExchange(WND_VERIFY_PIN, block, r.bytes, REPLY_CAPACITY);
    if (n < 0) return tok::E_T_POPUP_IO;
    if (n < 1) return tok::E_T_POPUP_REPLY;
    // Only this request tells an explicit cancel apart from an unknown status. The other PIN
    // requests report every non-OK status as a cancel.
    if (r.bytes[0] == POP_STATUS_CANCEL) return tok::E_T_USER_CANCEL;
    if (r.bytes[0] != POP_STATUS_OK) return tok::E_T_POPUP_REPLY;
    return takeOneBlock(r.bytes, n, out);
}

int UtilForUI::showUiForChangeInitPin(const ByteArray& block, ByteArrayBuffer& out)
{
    out.clear();
    ReplyBuffer r;
    const int n = pinExchange(WND_INIT_PIN, block, r.bytes, REPLY_CAPACITY);
    if (n < 0) return tok::E_T_POPUP_IO;
    if (n < 1) return tok::E_T_POPUP_REPLY;
    if (r.bytes[0] != POP_STATUS_OK) return tok::E_T_USER_CANCEL;
    return takeOneBlock(r.bytes, n, out);
}

int UtilForUI::showUiForChangePin(const ByteArray& block, ByteArrayBuffer& oldPin,
                                  ByteArrayBuffer& newPin)
{
    oldPin.clear();
    newPin.clear();
    ReplyBuffer r;
    const int n = pinExchange(WND_CHANGE_PIN, block, r.bytes, CHANGE_REPLY_CAPACITY);
    if (n < 0) return tok::E_T_POPUP_IO;
    if (n < 1) return tok::E_T_POPUP_REPLY;
    if (r.bytes[0] != POP_STATUS_OK) return tok::E_T_USER_CANCEL;
    // The two 32-bit length fields are read only once the reply reaches REP_OFF_FIRST_LENBYTE.
    if (n < static_cast<int>(REP_OFF_FIRST_LENBYTE)) return tok::E_T_POPUP_REPLY;
    const unsigned int secondLen = getLe32(r.bytes + REP_OFF_SECONDLEN);
    // A wrong length field is reported as E_T_OBJECT_ERROR. A short reply or a mismatched length
    // byte gives E_T_POPUP_REPLY instead.
    if (getLe32(r.bytes + REP_OFF_FIRSTLEN) != TRANSPORT_BLOCK_LENGTH ||
        secondLen != TRANSPORT_BLOCK_LENGTH)
        return tok::E_T_OBJECT_ERROR;
    // The reply must reach the end of the second block before either block is copied.
    if (n < static_cast<int>(REP_OFF_SECOND_BLOCK + TRANSPORT_BLOCK_LENGTH) ||
        r.bytes[REP_OFF_FIRST_LENBYTE] != TRANSPORT_BLOCK_LENGTH ||
        r.bytes[REP_OFF_SECOND_LENBYTE] != secondLen)
        return tok::E_T_POPUP_REPLY;
    oldPin.append(r.bytes + REP_OFF_FIRST_BLOCK, TRANSPORT_BLOCK_LENGTH);
    newPin.append(r.bytes + REP_OFF_SECOND_BLOCK, TRANSPORT_BLOCK_LENGTH);
    // Both buffers are cleared together, so a failure never leaves one block without the other.
    if (oldPin.isEmpty() || newPin.isEmpty()) {
        oldPin.clear();
        newPin.clear();
        return tok::E_T_FAIL;
    }
    return tok::E_T_SUCCESS;
}

int UtilForUI::showTipsForLastTwoTimes(int tries)
{
    return statusExchange(WND_PIN_NOTICE, NOTICE_TRIES_LEFT, static_cast<unsigned int>(tries),
                          NoticeStep::Open, true);
}

int UtilForUI::showTipsForChangePin()
{
    return statusExchange(WND_PIN_NOTICE, NOTICE_CHANGE_PIN, 0,
                          NoticeStep::Open, true);
}

int UtilForUI::showTipsForLcdSignature()
{
    return statusExchange(WND_SCREEN_CONFIRM, 0, 1, NoticeStep::Open, true);
}

int UtilForUI::closeTipsForLcdSignature()
{
    // Same window code as closeTips, but with param 1 instead of 0.
    return statusExchange(WND_CLOSE, 0, 1, NoticeStep::Close, true);
}

int UtilForUI::closeTips()
{
    return statusExchange(WND_CLOSE, 0, 0, NoticeStep::Close, true);
}

int UtilForUI::showTipsForGeneral(unsigned int code)
{
    return statusExchange(WND_MESSAGE, code, 0, NoticeStep::None, true);
}

int UtilForUI::showPinRetryTimes(int tries)
{
    // statusMatters is false here, so the user's answer is ignored and only an I/O failure gives a
    // non-zero result.
    return statusExchange(WND_MESSAGE, MSG_RETRIES_LEFT, static_cast<unsigned int>(tries),
                          NoticeStep::None, false);
}
