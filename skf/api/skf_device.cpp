// SPDX-License-Identifier: Apache-2.0
// SKF exports: device management and device events, and the additions for
// callers that expect exactly one token. The additions call the internal
// forms of the exports they build on, so a host that exports the same
// SKF_* names cannot divert them.
#include "skf/api/skf_devlist.h"
#include "skf/api/skf_export.h"
#include "skf/api/skf_sibling.h"

#include <cstring>
#include <string>
#include <vector>

using skfapi::guard;
using skfapi::withManager;

namespace {
/// Name-list buffer of the single-token additions.
constexpr ULONG kOneTokenListSize = 1024;
// Longest label SKF_SetLabel accepts, in bytes before the terminator.
constexpr std::size_t kLongestLabel = 32;

// Copies the manager's name list to the caller. A null buffer gets a size query, and a short
// buffer gets SAR_BUFFER_TOO_SMALL. Otherwise n bytes are copied and *pulSize is set to n.
ULONG enumDev(LPSTR szNameList, ULONG* pulSize)
{
    SKF_REQUIRE(pulSize);
    return withManager([&](CSkfInterfaceManager& m) -> ULONG {
        ByteArrayBuffer list;
        m.enumDev(list);
        const ULONG n = list.length();
        // A list of one byte or less is reported as no token, with size 0 and SAR_OK, even when
        // the caller gave a buffer.
        if (n <= 1) {
            *pulSize = 0;
            return SAR_OK;
        }
        if (!szNameList) {
            *pulSize = n;
            return SAR_OK;
        }
        // On a short buffer, *pulSize keeps the caller's value rather than the needed size.
        if (*pulSize < n) return SAR_BUFFER_TOO_SMALL;
        std::memcpy(szNameList, list.data(), n);
        *pulSize = n;
        return SAR_OK;
    });
}

ULONG connectDev(LPSTR szName, DEVHANDLE* phDev)
{
    SKF_REQUIRE(szName && phDev);
    // The name is copied into a ByteArray before reaching the manager. Only a successful connect
    // triggers the process check.
    ULONG rv = withManager(
        [&](CSkfInterfaceManager& m) { return m.connectDev(ByteArray(szName), phDev); });
    // Whether the sibling pop-up program runs changes nothing; the look
    // stays for parity with the token's other libraries.
    if (rv == SAR_OK) (void)skfapi::ownProcessRuns(skfapi::kSiblingPopupName);
    return rv;
}

ULONG disconnectDev(DEVHANDLE hDev)
{
    SKF_REQUIRE(hDev);
    return withManager([&](CSkfInterfaceManager& m) -> ULONG {
        // The manager's bool becomes SAR_OK or SAR_INVALIDHANDLEERR.
        return m.disconnectDev(hDev) ? SAR_OK : SAR_INVALIDHANDLEERR;
    });
}

ULONG getDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo)
{
    SKF_REQUIRE(hDev && pDevInfo);
    return withManager([&](CSkfInterfaceManager& m) { return m.getDevInfo(hDev, pDevInfo); });
}

ULONG initDevice(void* hDev)
{
    SKF_REQUIRE(hDev);
    return withManager([&](CSkfInterfaceManager& m) { return m.initDev(hDev); });
}

/// Connects the only token present.
ULONG connectKey(void** phDev)
{
    // A fixed 1024-byte list. A longer name list makes enumDev return SAR_BUFFER_TOO_SMALL, which
    // connectKey passes on.
    char list[kOneTokenListSize] = {0};
    ULONG size = sizeof list;
    ULONG rv = enumDev(list, &size);
    if (rv != SAR_OK) return rv;
    std::vector<std::string> names;
    skfapi::getStringList(list, size, names);
    // Zero tokens and several tokens both give SAR_UNKNOWNERR, so the additions never choose
    // between tokens.
    if (names.size() != 1) return SAR_UNKNOWNERR;
    // &names[0][0] gives a char pointer to the first name's characters, which lives until
    // connectDev returns.
    return connectDev(&names[0][0], phDev);
}
}  // namespace

ULONG DEVAPI SKF_WaitForDevEvent(LPSTR szDevName, ULONG* pulDevNameLen, ULONG* pulEvent)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(szDevName && pulDevNameLen && pulEvent);
        // waitForDevEvent is static and is called without withManager.
        return CSkfInterfaceManager::waitForDevEvent(szDevName, pulDevNameLen, pulEvent);
    });
}

ULONG DEVAPI SKF_CancelWaitForDevEvent(void)
{
    // Clearing g_bWaitEvent is the whole action, and SAR_OK is returned whether or not a wait is
    // running.
    g_bWaitEvent = 0;
    return SAR_OK;
}

// bPresent is ignored, so the same list comes back either way.
ULONG DEVAPI SKF_EnumDev(BOOL /*bPresent*/, LPSTR szNameList, ULONG* pulSize)
{
    return guard([&] { return enumDev(szNameList, pulSize); });
}

ULONG DEVAPI SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev)
{
    return guard([&] { return connectDev(szName, phDev); });
}

ULONG DEVAPI SKF_DisConnectDev(DEVHANDLE hDev)
{
    return guard([&] { return disconnectDev(hDev); });
}

ULONG DEVAPI SKF_GetDevState(LPSTR szDevName, ULONG* pulDevState)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(szDevName && pulDevState);
        return withManager([&](CSkfInterfaceManager& m) -> ULONG {
            // getDevState's outcome is not checked. The export reports SAR_OK whenever the
            // arguments pass.
            m.getDevState(ByteArray(szDevName), pulDevState);
            return SAR_OK;
        });
    });
}

ULONG DEVAPI SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hDev && szLabel);
        // strnlen stops at 33 bytes, so labels of 1 to 32 bytes pass, while an empty label or one
        // of 33 or more bytes fails.
        const std::size_t n = strnlen(szLabel, kLongestLabel + 1);
        SKF_REQUIRE(n >= 1 && n <= kLongestLabel);
        return withManager([&](CSkfInterfaceManager& m) { return m.setTokenInfo(hDev, szLabel); });
    });
}

ULONG DEVAPI SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo)
{
    return guard([&] { return getDevInfo(hDev, pDevInfo); });
}

// C++ linkage: exported under its decorated name only.
ULONG DEVAPI SKF_InitDevice(void* hDev)
{
    return guard([&] { return initDevice(hDev); });
}

ULONG DEVAPI SKF_LockDev(DEVHANDLE, ULONG) { return SAR_NOTSUPPORTYETERR; }

ULONG DEVAPI SKF_UnlockDev(DEVHANDLE) { return SAR_NOTSUPPORTYETERR; }

ULONG DEVAPI SKF_Transmit(DEVHANDLE, BYTE*, ULONG, BYTE*, ULONG*) { return SAR_NOTSUPPORTYETERR; }

int DEVAPI ListUsbKeyNumber(void)
{
    // The name count travels through withManager and guard as a ULONG and is then cast to int.
    return static_cast<int>(guard([]() -> ULONG {
        return withManager([](CSkfInterfaceManager& m) -> ULONG {
            ByteArrayBuffer list;
            m.enumDev(list);
            std::vector<std::string> names;
            skfapi::getStringList(reinterpret_cast<const char*>(list.data()), list.length(),
                                  names);
            return static_cast<ULONG>(names.size());
        });
    }));
}

// C++ linkage: exported under its decorated name only.
ULONG DEVAPI ConnectKey(void** phDev)
{
    return guard([&] { return connectKey(phDev); });
}

ULONG DEVAPI GetUsbkeySN(char* szSN, ULONG* pulLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(pulLen);
        void* hDev = nullptr;
        // Succeeds only when exactly one token is present.
        ULONG rv = connectKey(&hDev);
        if (rv != SAR_OK) return rv;
        DEVINFO info{};
        // The handle is disconnected right after this call, before rv is checked, so it is
        // released whether or not getDevInfo succeeded.
        rv = getDevInfo(hDev, &info);
        (void)disconnectDev(hDev);
        if (rv != SAR_OK) return rv;
        // needed counts the terminator: a 16-character serial gives 17.
        const ULONG needed = strnlen(info.SerialNumber, sizeof info.SerialNumber) + 1;
        if (!szSN) {
            *pulLen = needed;
            return SAR_OK;
        }
        // On a short buffer, *pulLen keeps the caller's value.
        if (*pulLen < needed) return SAR_BUFFER_TOO_SMALL;
        std::memcpy(szSN, info.SerialNumber, needed - 1);
        // The terminator is written explicitly, because SerialNumber may hold none.
        szSN[needed - 1] = '\0';
        return SAR_OK;
    });
}

ULONG DEVAPI InitUsbKey(void)
{
    return guard([]() -> ULONG {
        void* hDev = nullptr;
        ULONG rv = connectKey(&hDev);
        if (rv != SAR_OK) return rv;
        // As in GetUsbkeySN, the handle is released before the initialization result is returned.
        rv = initDevice(hDev);
        (void)disconnectDev(hDev);
        return rv;
    });
}
