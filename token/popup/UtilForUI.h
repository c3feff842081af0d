// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: the request client the device objects use
// whenever they need the user. Each method is one synchronous exchange with
// tokprompt (popup_transport.h) and answers a token result code: 0, or
// E_T_POPUP_IO (0x8100), E_T_USER_CANCEL (0x8101), E_T_POPUP_REPLY
// (0x8203), E_T_OBJECT_ERROR (0x8003), -1. Output buffers are emptied first
// and hold PIN transport blocks only on success.
#pragma once

#include "token/popup/popup_paths.h"
#include "utility/base/Singleton.h"
#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

namespace popup {
enum class NoticeStep;
}

/// Hook for loading a user-interface component; there is none to load.
class UIDynamiLoad : public Singleton<UIDynamiLoad> {
public:
    bool load() { return true; }
    bool unload() { return true; }
    bool isValid() const { return true; }
};

class UtilForUI {
public:
    /// Uses the process's channel configuration (popup::popupConfig()).
    UtilForUI();
    explicit UtilForUI(const popup::PopupConfig& config);
    virtual ~UtilForUI() = default;

    /// PIN entry (request 113) for a 144-byte PIN protection block; out
    /// receives the 128-byte PIN transport block.
    int showUiForInputPin(const ByteArray& block, ByteArrayBuffer& out);
    /// PIN change (114): the old and the new PIN's transport blocks.
    int showUiForChangePin(const ByteArray& block, ByteArrayBuffer& oldPin,
                           ByteArrayBuffer& newPin);
    /// First PIN of a token on its default PIN (115): the new PIN's block.
    int showUiForChangeInitPin(const ByteArray& block, ByteArrayBuffer& out);

    /// Notices shown while the token waits for its button. Each stays open
    /// (and keeps other requesters out) until closeTips or
    /// closeTipsForLcdSignature.
    int showTipsForLastTwoTimes(int tries);
    int showTipsForChangePin();
    int showTipsForLcdSignature();
    int closeTipsForLcdSignature();
    int closeTips();

    /// Message box with the given message code (118).
    int showTipsForGeneral(unsigned int code);
    /// The tries-left message; 0 whatever the user answers.
    int showPinRetryTimes(int tries);

    /// Nothing to show: 0 / no effect.
    int showModelessUiForGenKeyPair() { return 0; }
    int showTipsForInitPin() { return 0; }
    void closeNotModalWindow() {}

private:
    int pinExchange(unsigned char wnd, const ByteArray& block, unsigned char* reply,
                    int capacity);
    int statusExchange(unsigned char wnd, unsigned int subCode, unsigned int param,
                       popup::NoticeStep step, bool statusMatters);

    popup::PopupConfig config_;
};
