// SPDX-License-Identifier: Apache-2.0
// SKF library, interface manager: PIN verification, change, unblocking and
// the login state. Each connected token keeps its own cached user PIN and
// logged-in flag: a verification on one token never lets another token's
// operations use that PIN, and the cache is wiped before it is replaced.
#include "skf/api/CSkfInterfaceManager.h"

#include <cstring>

namespace {
/// PINs of this many bytes or fewer are refused when given as text.
constexpr std::size_t kShortestRefusedPin = 5;
}  // namespace

ULONG CSkfInterfaceManager::verifyPIN(void* hApp, ULONG type, char* pin, ULONG* retry)
{
    CApplicationObj* app = nullptr;
    DevInfo* dev = ownerOf(hApp);
    if (!dev || !getAppObjByAppHandle(hApp, &app)) return SAR_INVALIDHANDLEERR;

    if (pin && pin[0] != '\0') {
        if (std::strlen(pin) <= kShortestRefusedPin) return SAR_INVALIDPARAMERR;
        dev->userPin.clearPin();
        dev->userPin = ByteArray(pin);
    } else {
        dev->userPin.clearPin();
        dev->userPin = UKeyPin();  // empty: the token library asks the user
    }

    ULONG rv = app->verifyPIN(type, dev->userPin, retry);
    if (rv != SAR_OK) {
        dev->logout();
        return rv;
    }
    dev->loggedIn = true;
    return SAR_OK;
}

ULONG CSkfInterfaceManager::changPIN(void* hApp, ULONG type, char* oldPin, char* newPin,
                                     ULONG* retry)
{
    CApplicationObj* app = nullptr;
    DevInfo* dev = ownerOf(hApp);
    if (!dev || !getAppObjByAppHandle(hApp, &app)) return SAR_INVALIDHANDLEERR;
    ULONG rv = app->changPIN(type, oldPin, newPin, retry);
    if (rv == SAR_OK) dev->logout();
    return rv;
}

ULONG CSkfInterfaceManager::getPinInfo(void* hApp, ULONG type, ULONG* maxRetry,
                                       ULONG* remainRetry, bool* isDefault)
{
    return withApp(hApp, [&](CApplicationObj& a) {
        return a.getPinInfo(type, maxRetry, remainRetry, isDefault);
    });
}

ULONG CSkfInterfaceManager::unblockPIN(void* hApp, char* adminPin, char* newUserPin, ULONG* retry)
{
    return withApp(hApp,
                   [&](CApplicationObj& a) { return a.unblockPIN(adminPin, newUserPin, retry); });
}

ULONG CSkfInterfaceManager::clearSecureState(void* hApp)
{
    CApplicationObj* app = nullptr;
    DevInfo* dev = ownerOf(hApp);
    if (!dev || !getAppObjByAppHandle(hApp, &app)) return SAR_INVALIDHANDLEERR;
    dev->logout();
    return app->clearSecureState();
}
