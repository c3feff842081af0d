// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token's PIN operations (protection
// block, tries left, default-PIN flag, verification and change entry
// points, reload) and the card steps the PIN flows share: one PIN command
// under the token lock, with the notice, button poll and close when the
// token makes the user confirm on its button. The flows themselves are in
// UKeyDeviceV5_pin_flows.cpp.
#include "token/device/UKeyDeviceV5.h"

#include "token/card/c_card.h"
#include "token/device/DeviceHandleManage.h"
#include "token/objects/AuthObjectV5.h"
#include "token/popup/UtilForUI.h"
#include "token/types/TokenResult.h"
#include "utility/crypto/facade/crypto_facade.h"

#include <chrono>
#include <thread>

namespace {

constexpr unsigned int kPollPauseMs = 100;
constexpr unsigned int kNonceLength = 16;
constexpr unsigned int kModulusLength = sizeof(PinKeyPair::modulus);
constexpr int kMostTries = 10;

bool wrongPin(int sw, int fewest, int most)
{
    return sw >= tok::SW_PIN_RETRY + fewest && sw <= tok::SW_PIN_RETRY + most;
}

}  // namespace

// ---- Small operations ------------------------------------------------------------

void UKeyDeviceV5::setPauseHook(std::function<void(unsigned int ms)> hook)
{
    m_pauseHook = std::move(hook);
}

void UKeyDeviceV5::pauseMs(unsigned int ms)
{
    if (m_pauseHook) {
        m_pauseHook(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

AuthObjectV5* UKeyDeviceV5::pinObject(int soId) const
{
    return dynamic_cast<AuthObjectV5*>(
        getSecureObject(Handle::createHandle(Handle::KIND_OBJECT, soId)));
}

UKeyError UKeyDeviceV5::getProtectKey(ByteArrayBuffer& out)
{
    out.clear();
    // Without the host PIN key pair nobody could open the pop-up program's
    // answer: refuse before the user is asked to type a PIN.
    if (!PinPairStaic::instance().valid() || !m_hDev._pinKeyPair.usable()) return tok::E_T_FAIL;
    ByteArrayBuffer nonce(kNonceLength);
    if (GenRandomByLength(kNonceLength, nonce) != 0 || nonce.length() != kNonceLength)
        return tok::E_T_FAIL;
    ByteArray modulus(m_hDev._pinKeyPair.modulus, kModulusLength);
    modulus.reverse();
    if (!out.append(nonce.data(), nonce.length()) || !out.append(modulus)) {
        out.clear();
        return tok::E_T_FAIL;
    }
    return 0;
}

int UKeyDeviceV5::getPinRetryTimes(bool user)
{
    if (!connected()) return tok::E_T_FAIL;
    const int sw = c_getPinRetryTimes(m_hDev, user ? PIN_TYPE_USER : PIN_TYPE_ADMIN);
    if (wrongPin(sw, 0, kMostTries)) return sw - tok::SW_PIN_RETRY;
    if (sw == tok::SW_PIN_BLOCKED) return 0;
    return tok::E_T_FAIL;
}

UKeyError UKeyDeviceV5::isDefaultPin(bool& out)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    const int sw = c_isDefaultPin(m_hDev, out);
    return UKeyError(sw == tok::LITVAL_RTN_OK ? 0 : tok::E_T_FAIL, sw);
}

int UKeyDeviceV5::getUserOperator(ByteArray& out)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    return c_getUserOperator(m_hDev, out);
}

UKeyError UKeyDeviceV5::verifyPin(UKeyPin& pin, bool)
{
    UKeyError rc = getUserPinAndVerify(pin);
    // A PIN that failed is not offered again.
    if (rc != 0) pin.clearPin();
    return rc;
}

UKeyError UKeyDeviceV5::changePin(bool initMode, UKeyPin& oldPin, UKeyPin& newPin)
{
    return getUserPinAndChange(initMode, oldPin, newPin);
}

UKeyError UKeyDeviceV5::reloadPin(UKeyPin& adminPin, UKeyPin& newPin)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    AuthObjectV5* admin = pinObject(PIN_TYPE_ADMIN);
    AuthObjectV5* user = pinObject(PIN_TYPE_USER);
    if (admin == nullptr || user == nullptr) return tok::E_T_INVALID_HANDLE;

    bool viaButton = false;
    UKeyError rc = pinCardSteps([&] { return admin->verifyPin(adminPin); },
                                [this] { return UtilForUI().showTipsForLastTwoTimes(
                                             getPinRetryTimes(false)); },
                                false, viaButton);
    if (rc != 0) return rc;
    DeviceHandleManage::getInstance()->setActiveDevice(this);
    // A reload the token makes the user confirm is done only once the
    // button says so; until then it is not a success.
    return pinCardSteps([&] { return user->reload(newPin); },
                        [] { return UtilForUI().showTipsForChangePin(); }, true, viaButton);
}

// ---- Card steps and the button poll ---------------------------------------------

int UKeyDeviceV5::pinPollResult(int sw, bool changeFlow)
{
    if (sw == tok::LITVAL_RTN_OK) return 0;
    // 6988 is how a token answers a wrong old PIN of a change.
    if (wrongPin(sw, 1, 5) || sw == tok::SW_PIN_WRONG) return tok::E_T_PIN_INCORRECT;
    if (sw == tok::SW_PIN_RETRY || sw == tok::SW_PIN_BLOCKED) return tok::E_T_PIN_LOCKED;
    if (changeFlow && sw == tok::SW_KEY_CANCEL) return tok::E_T_KEY_CANCEL;
    return tok::E_T_FAIL;
}

UKeyError UKeyDeviceV5::waitPinButton(bool changeFlow)
{
    ByteArray data;
    int sw = getUserOperator(data);
    while (sw == tok::SW_WAIT_BUTTON) {
        pauseMs(kPollPauseMs);
        sw = getUserOperator(data);
    }
    const UKeyError rc(pinPollResult(sw, changeFlow), sw);
    m_lastError = rc;
    return rc;
}

UKeyError UKeyDeviceV5::pinCardSteps(const std::function<UKeyError()>& run,
                                     const std::function<int()>& notice, bool changeFlow,
                                     bool& viaButton)
{
    viaButton = false;
    // Challenge, command and poll stay together against other processes;
    // the notice is shown under the same hold (token lock, then the
    // pop-up channel's), never the other way round.
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    UKeyError rc = run();
    if (rc != tok::E_T_PENDING) return rc;
    viaButton = true;
    if (notice() != 0) return tok::E_T_USER_CANCEL;
    rc = waitPinButton(changeFlow);
    (void)UtilForUI().closeTips();
    return rc;
}
