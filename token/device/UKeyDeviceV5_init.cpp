// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: token initialisation and the button poll
// that follows an operation the token makes the user confirm on its own
// button.
#include "token/device/UKeyDeviceV5.h"

#include "token/card/c_card.h"
#include "token/device/DeviceHandleManage.h"
#include "token/popup/UtilForUI.h"
#include "token/types/TokenResult.h"

namespace {

constexpr int kSwPending = 0x6F00;
constexpr int kSwLocked = 0x6983;
constexpr int kDeviceLayerFault = 0x10000040;
constexpr unsigned int kPollPauseMs = 100;

bool triesLeft(int sw, int low, int high) { return sw >= low && sw <= high; }

}  // namespace

int UKeyDeviceV5::operatorResult(int sw)
{
    // While the token still waits for its button it answers 6F00, and E_T_PENDING keeps
    // waitForButton polling.
    if (sw == kSwPending) return tok::E_T_PENDING;
    if (sw == tok::LITVAL_RTN_OK) return 0;
    // 63C1..63C9 (for example 0x63C3) and 6988 count as a wrong PIN here; initResult does not list
    // 6988, so it gives E_T_FAIL for it.
    if (triesLeft(sw, 0x63C1, 0x63C9) || sw == 0x6988) return tok::E_T_PIN_INCORRECT;
    if (sw == 0x63C0 || sw == kSwLocked) return tok::E_T_PIN_LOCKED;
    if (sw == 0x6987) return tok::E_T_KEY_STATUS_6987;
    if (sw == 0x6A86) return tok::E_T_DEFAULT_PIN;
    if (sw == 0x6A87) return tok::E_T_KEY_CANCEL;
    if (sw == kDeviceLayerFault) return tok::E_T_DEVICE_LAYER;
    return tok::E_T_FAIL;
}

int UKeyDeviceV5::initResult(int sw)
{
    if (sw == kSwPending) return tok::E_T_PENDING;
    // A token that initialises at once (9000) has done what a confirmed
    // initialisation does.
    if (sw == tok::LITVAL_RTN_OK || sw == 0) return 0;
    if (triesLeft(sw, 0x63C1, 0x63C9)) return tok::E_T_PIN_INCORRECT;
    if (sw == 0x63C0 || sw == kSwLocked) return tok::E_T_PIN_LOCKED;
    return tok::E_T_FAIL;
}

int UKeyDeviceV5::getUserOperator(void* device)
{
    // The untyped entry lets code without the class type run the poll; a null device is refused
    // without any card command.
    if (device == nullptr) return tok::E_T_FAIL;
    return static_cast<UKeyDeviceV5*>(device)->pollButton();
}

int UKeyDeviceV5::pollButton()
{
    // When not connected, no command is sent: the handle error stays in sw and goes through the
    // same status map.
    int sw = tok::E_T_INVALID_HANDLE;
    if (connected()) sw = c_getUserOperator(m_hDev, m_operatorResult);
    const int result = operatorResult(sw);
    // Pending answers leave m_lastError alone, so after the wait it holds the final result with
    // its status word, which the callers return.
    if (result != tok::E_T_PENDING) m_lastError = UKeyError(result, sw);
    return result;
}

int UKeyDeviceV5::waitForButton()
{
    int result = pollButton();
    // There is no limit on the number of polls: the loop ends only when the token gives an answer
    // other than 6F00.
    while (result == tok::E_T_PENDING) {
        pauseMs(kPollPauseMs);
        result = pollButton();
    }
    return result;
}

UKeyError UKeyDeviceV5::initToken(UKeyPin& pin)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    DeviceHandleManage::getInstance()->setActiveDevice(this);

    const int sw = c_initDevice(m_hDev, pin);
    const int direct = initResult(sw);
    if (direct == tok::E_T_PENDING) {
        UtilForUI ui;
        const int shown = ui.showTipsForLcdSignature();
        if (shown != 0) return shown;
        const int polled = waitForButton();
        (void)ui.closeTipsForLcdSignature();
        if (polled != 0) return m_lastError;
    } else if (direct != 0) {
        return UKeyError(direct, sw);
    }
    // The token starts over: factory "P2", and our view of it follows.
    if (!m_configFile.resetDeviceConfigFile()) return tok::E_T_WRITE_FILE;
    ByteArray table, area;
    if (!m_configFile.getSoidState(table)) return tok::E_T_GET_SOID_STATE;
    if (!m_configFile.getContainerInfo(area)) return tok::E_T_GET_CONTAINER_INFO;
    m_soidStates.init(table);
    m_containers.init(area);
    return makeObjectMap() == 0 ? UKeyError(0) : UKeyError(tok::E_T_FAIL);
}
