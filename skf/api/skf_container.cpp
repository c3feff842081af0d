// SPDX-License-Identifier: Apache-2.0
// SKF exports: containers and certificates. Applications may not create or
// delete the token's real containers (named after its serial number) by name.
#include "skf/api/skf_export.h"

#include <cstring>

using skfapi::guard;
using skfapi::withManager;

namespace {
/// SAR_OK when name is not a real-container name of the application's token.
ULONG refuseRealName(CSkfInterfaceManager& m, HAPPLICATION hApp, LPSTR name)
{
    // The device is reached from the application handle. A getDevInfo failure is returned as it
    // is, and stops the create or delete.
    DEVINFO info{};
    ULONG rv = m.getDevInfo(CSkfInterfaceManager::getDevHandleFromAppHandle(hApp), &info);
    if (rv != SAR_OK) return rv;
    // SerialNumber may fill its whole array without a terminator, so strnlen bounds the length by
    // the array size.
    const ByteArray serial(reinterpret_cast<const unsigned char*>(info.SerialNumber),
                           strnlen(info.SerialNumber, sizeof info.SerialNumber));
    // A name that isRealConName accepts for this serial, checked with 0 as its second argument,
    // gives SAR_INVALIDPARAMERR. Any other name gives SAR_OK.
    return CContainerObj::isRealConName(serial, 0, ByteArray(name)) ? SAR_INVALIDPARAMERR : SAR_OK;
}
}  // namespace

ULONG DEVAPI SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                 HCONTAINER* phContainer)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hApplication && szContainerName && phContainer);
        return withManager([&](CSkfInterfaceManager& m) -> ULONG {
            // The name check runs before the manager is asked to create anything, so a refused
            // name leaves the token unchanged.
            ULONG rv = refuseRealName(m, hApplication, szContainerName);
            if (rv != SAR_OK) return rv;
            return m.createContainer(hApplication, szContainerName, phContainer);
        });
    });
}

ULONG DEVAPI SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hApplication && szContainerName);
        return withManager([&](CSkfInterfaceManager& m) -> ULONG {
            // Delete applies the same check, so real containers cannot be removed by name either.
            ULONG rv = refuseRealName(m, hApplication, szContainerName);
            if (rv != SAR_OK) return rv;
            return m.deleteContainer(hApplication, szContainerName);
        });
    });
}

ULONG DEVAPI SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                               HCONTAINER* phContainer)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hApplication && szContainerName && phContainer);
        // Opening has no name check, so real containers can still be opened by name.
        return withManager([&](CSkfInterfaceManager& m) {
            return m.openContainer(hApplication, szContainerName, phContainer);
        });
    });
}

ULONG DEVAPI SKF_CloseContainer(HCONTAINER hContainer)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer);
        return withManager([&](CSkfInterfaceManager& m) { return m.closeContainer(hContainer); });
    });
}

ULONG DEVAPI SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize)
{
    return guard([&]() -> ULONG {
        // szContainerName may be null for a size query, while pulSize is required.
        SKF_REQUIRE(hApplication && pulSize);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.enumContainer(hApplication, szContainerName, pulSize);
        });
    });
}

ULONG DEVAPI SKF_GetContainerType(HCONTAINER hContainer, ULONG* pulContainerType)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pulContainerType);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.getContainerType(hContainer, pulContainerType);
        });
    });
}

// Returns the same value as SKF_GetContainerType, through the same getContainerType call.
ULONG DEVAPI SKF_GetContainerProperty(HCONTAINER hContainer, ULONG* pulContainerType)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pulContainerType);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.getContainerType(hContainer, pulContainerType);
        });
    });
}

ULONG DEVAPI SKF_ImportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                   ULONG ulCertLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hContainer && pbCert && ulCertLen);
        // A nonzero length must also pass SKF_REQUIRE_LENGTH before the manager is reached.
        SKF_REQUIRE_LENGTH(ulCertLen);
        return withManager([&](CSkfInterfaceManager& m) {
            // skfapi::isTrue turns the BOOL into a bool, which picks the signing or the other
            // certificate slot.
            return m.importCertificate(hContainer, skfapi::isTrue(bSignFlag), pbCert, ulCertLen);
        });
    });
}

ULONG DEVAPI SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                   ULONG* pulCertLen)
{
    return guard([&]() -> ULONG {
        // pbCert may be null for a length query. Only pulCertLen is required.
        SKF_REQUIRE(hContainer && pulCertLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.exportCertificate(hContainer, skfapi::isTrue(bSignFlag), pbCert, pulCertLen);
        });
    });
}
