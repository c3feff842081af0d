// SPDX-License-Identifier: Apache-2.0
// Pop-up program: which window serves which request type.
#include "prompt/windows/popWinFactory.h"

#include "prompt/windows/ChangePinDlg.h"
#include "prompt/windows/GetUserPin.h"
#include "prompt/windows/KeyInitDlg.h"
#include "prompt/windows/PinConfirm.h"
#include "prompt/windows/XmlShow.h"
#include "prompt/windows/msgDlg.h"

// Maps the low byte of a request type to a new window; the caller owns the result and gets null
// for an unknown type. Both verify-PIN types share GetUserPin, and higher bits of the type never
// affect the choice.
TkWnd_Base* popWinFactory::createPopWin(unsigned type)
{
    switch (type & 0xFF) {
    case popup::WND_VERIFY_PIN:
    case popup::WND_VERIFY_PIN_ALT: return new GetUserPin;
    case popup::WND_CHANGE_PIN: return new ChangePinDlg;
    case popup::WND_INIT_PIN: return new KeyInitDlg;
    case popup::WND_PIN_NOTICE: return new PinConfirm;
    case popup::WND_MESSAGE: return new msgDlg;
    case popup::WND_SCREEN_CONFIRM: return new XmlShow;
    default: return nullptr;
    }
}
