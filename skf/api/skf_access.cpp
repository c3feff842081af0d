// SPDX-License-Identifier: Apache-2.0
// SKF exports: access control. The PIN of SKF_VerifyPIN is always entered in
// the pop-up program; the caller's text is checked for presence only and
// never reaches the manager.
#include "skf/api/skf_export.h"

#include <cstring>

using skfapi::guard;
using skfapi::withManager;

namespace {
// Token status codes that SKF_ChangePIN translates into SAR_PIN_INCORRECT and SAR_PIN_LOCKED.
constexpr int kTokenPinIncorrect = 0x8103;
constexpr int kTokenPinLocked = 0x8105;
// pinLengthOk accepts PINs of 6 to 8 characters, both limits included.
constexpr std::size_t kShortestPin = 6;
constexpr std::size_t kLongestPin = 8;

bool isPinType(ULONG type) { return type == 0 || type == 1; }
bool pinLengthOk(const char* pin)
{
    // strnlen stops after kLongestPin + 1 = 9 bytes, which is enough to reject an over-long PIN.
    // For example, a 12-character PIN yields 9 and fails.
    const std::size_t n = strnlen(pin, kLongestPin + 1);
    return n >= kShortestPin && n <= kLongestPin;
}
}  // namespace

// Reports not supported without looking at any argument.
ULONG DEVAPI SKF_ChangeDevAuthKey(DEVHANDLE, BYTE*, ULONG) { return SAR_NOTSUPPORTYETERR; }

ULONG DEVAPI SKF_DevAuth(DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen)
{
    // The arguments are checked first, so missing arguments are reported before
    // SAR_NOTSUPPORTYETERR.
    SKF_REQUIRE(hDev && pbAuthData && ulLen);
    return SAR_NOTSUPPORTYETERR;
}

ULONG DEVAPI SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPIN,
                           LPSTR szNewPIN, ULONG* pulRetryCount)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hApplication && szOldPIN && szNewPIN && pulRetryCount);
        SKF_REQUIRE(isPinType(ulPINType));
        // Identical old and new PINs are refused before their lengths are checked.
        SKF_REQUIRE(std::strcmp(szOldPIN, szNewPIN) != 0);
        // A length outside 6 to 8 on either PIN gives SAR_PIN_LEN_RANGE without reaching the
        // manager.
        if (!pinLengthOk(szOldPIN) || !pinLengthOk(szNewPIN)) return SAR_PIN_LEN_RANGE;
        ULONG rv = withManager([&](CSkfInterfaceManager& m) {
            return m.changPIN(hApplication, ulPINType, szOldPIN, szNewPIN, pulRetryCount);
        });
        // Only these two token codes are renamed. Every other result, SAR_OK included, is returned
        // as the manager gave it.
        if (rv == kTokenPinIncorrect) return SAR_PIN_INCORRECT;
        if (rv == kTokenPinLocked) return SAR_PIN_LOCKED;
        return rv;
    });
}

ULONG DEVAPI SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                            ULONG* pulRemainRetryCount, BOOL* pbDefaultPin)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hApplication && pulMaxRetryCount && pulRemainRetryCount && pbDefaultPin);
        SKF_REQUIRE(isPinType(ulPINType));
        return withManager([&](CSkfInterfaceManager& m) -> ULONG {
            bool isDefault = false;
            ULONG rv = m.getPinInfo(hApplication, ulPINType, pulMaxRetryCount,
                                    pulRemainRetryCount, &isDefault);
            // pbDefaultPin is written only on success. On failure the caller's value is left as it
            // was.
            if (rv == SAR_OK) *pbDefaultPin = isDefault ? 1 : 0;  // exactly one byte
            return rv;
        });
    });
}

ULONG DEVAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                           ULONG* pulRetryCount)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hApplication && szPIN && pulRetryCount);
        SKF_REQUIRE(isPinType(ulPINType));
        return withManager([&](CSkfInterfaceManager& m) {
            // szPIN must be non-null, but nullptr is forwarded, so verifyPIN takes its empty-PIN
            // branch and stores an empty UKeyPin.
            return m.verifyPIN(hApplication, ulPINType, nullptr, pulRetryCount);
        });
    });
}

ULONG DEVAPI SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                            ULONG* pulRetryCount)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hApplication && szAdminPIN && szNewUserPIN && pulRetryCount);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.unblockPIN(hApplication, szAdminPIN, szNewUserPIN, pulRetryCount);
        });
    });
}

ULONG DEVAPI SKF_ClearSecureState(HAPPLICATION hApplication)
{
    return guard([&]() -> ULONG {
        // Only the handle is checked. The manager then logs the token out before clearing the
        // application's secure state.
        SKF_REQUIRE(hApplication);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.clearSecureState(hApplication); });
    });
}
