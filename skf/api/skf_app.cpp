// SPDX-License-Identifier: Apache-2.0
// SKF exports: applications and files. The token has one fixed application:
// creating and deleting applications and every file call are not offered.
#include "skf/api/skf_export.h"

using skfapi::guard;
using skfapi::withManager;

ULONG DEVAPI SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                   DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                   DWORD dwUserPinRetryCount, DWORD /*dwCreateFileRights*/,
                                   HAPPLICATION* phApplication)
{
    // Every argument except the file rights must be non-null or nonzero before the export reports
    // not supported.
    SKF_REQUIRE(hDev && szAppName && szAdminPin && dwAdminPinRetryCount && szUserPin &&
                dwUserPinRetryCount && phApplication);
    return SAR_NOTSUPPORTYETERR;
}

ULONG DEVAPI SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize)
{
    return guard([&]() -> ULONG {
        // szAppName may be null so the caller can query the size. pulSize must always be given.
        SKF_REQUIRE(hDev && pulSize);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.enumApplication(hDev, szAppName, pulSize); });
    });
}

ULONG DEVAPI SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName)
{
    // Both arguments are checked, then deletion is reported as not supported.
    SKF_REQUIRE(hDev && szAppName);
    return SAR_NOTSUPPORTYETERR;
}

ULONG DEVAPI SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication)
{
    return guard([&]() -> ULONG {
        // The application name is checked only for presence. Which names open is up to the device
        // object.
        SKF_REQUIRE(hDev && szAppName && phApplication);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.openApplication(hDev, szAppName, phApplication);
        });
    });
}

ULONG DEVAPI SKF_CloseApplication(HAPPLICATION hApplication)
{
    return guard([&]() -> ULONG {
        // Only the application handle is needed, because the manager finds its device from it.
        SKF_REQUIRE(hApplication);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.closeApplication(hApplication); });
    });
}

// All the file exports ignore their arguments and report SAR_NOTSUPPORTYETERR.
ULONG DEVAPI SKF_CreateFile(HAPPLICATION, LPSTR, ULONG, ULONG, ULONG)
{
    return SAR_NOTSUPPORTYETERR;
}

ULONG DEVAPI SKF_DeleteFile(HAPPLICATION, LPSTR) { return SAR_NOTSUPPORTYETERR; }

ULONG DEVAPI SKF_EnumFiles(HAPPLICATION, LPSTR, ULONG*) { return SAR_NOTSUPPORTYETERR; }

ULONG DEVAPI SKF_GetFileInfo(HAPPLICATION, LPSTR, FILEATTRIBUTE*) { return SAR_NOTSUPPORTYETERR; }

ULONG DEVAPI SKF_ReadFile(HAPPLICATION, LPSTR, ULONG, ULONG, BYTE*, ULONG*)
{
    return SAR_NOTSUPPORTYETERR;
}

ULONG DEVAPI SKF_WriteFile(HAPPLICATION, LPSTR, ULONG, BYTE*, ULONG)
{
    return SAR_NOTSUPPORTYETERR;
}
