// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: everything kept about one token: its description and
// device Handle, cached token texts and PIN state, the sixteen sessions,
// the PIN cache and the objects rebuilt from the token.
#pragma once

#include "pkcs11/SecretObject.h"
#include "pkcs11/SessionObject.h"
#include "pkcs11/p11_types.h"
#include "token/types/DeviceDescription.h"
#include "token/types/Handle.h"
#include "token/types/UKeyPin.h"
#include "utility/bytes/ByteArray.h"

#include <map>
#include <memory>
#include <vector>

namespace p11 {

using AttributeTemplate = std::map<CK_ATTRIBUTE_TYPE, ByteArray>;

class SlotObject {
public:
    SlotObject() = default;
    SlotObject(const SlotObject&) = delete;
    SlotObject& operator=(const SlotObject&) = delete;
    ~SlotObject() { clearPinCache(); }

    // ---- Sessions (SlotSessions.cpp) ----
    /// The first free session number (1..16), now in use; 0 when none is free.
    int genSessionID();
    CK_RV genSessionHandle(CK_SLOT_ID slotID, CK_SESSION_HANDLE& handle);
    /// Index of an open session of this slot; CKR_SESSION_HANDLE_INVALID for
    /// a handle of another form or a session that is not open.
    CK_RV getSessionIndex(CK_SESSION_HANDLE hSession, int& index) const;
    void update_session_state(int index);
    /// Resets every session (logins and operations end).
    void resetSessions();

    // ---- PIN cache (PinCache.cpp) ----
    void setSm4Key(const ByteArray& random) { m_pinRandom = random; }
    void setOffset(int split) { m_pinSplit = split; }
    /// Keeps pin encrypted; 0, or -1 (nothing cached).
    int cacheUserPin(const UKeyPin& pin);
    /// The cached PIN in plain; 0, or -1.
    int getUserPin(UKeyPin& pin) const;
    /// Forgets the cached PIN and its key material.
    void clearPinCache();

    // ---- Token information (SlotTokenInfo.cpp) ----
    bool getTokenInfo(CK_TOKEN_INFO* info);

    // ---- Objects (SlotObjects.cpp) ----
    /// Rebuilds the object list from the token's key pairs; false when they
    /// cannot be listed (the list then stays) or the token went away.
    bool RecoverObjectFromToken(UKeyPin& pin);
    /// Puts every matching object's handle, in list order, into the
    /// session's search result; true when there was a match.
    bool findObject(int index, bool loggedIn, const AttributeTemplate& tmpl);
    /// An attribute as callers see it (labels end at their first zero byte,
    /// an empty one reads "VORN"; CKA_ALWAYS_AUTHENTICATE follows the PIN
    /// cache); empty when the object has no value for it.
    ByteArray attributeValue(const SecretObject& object, CK_ATTRIBUTE_TYPE type) const;
    /// The object of a handle (the low 32 bits count), or null.
    SecretObject* getSecretObject(CK_OBJECT_HANDLE handle) const;

    // ---- Signing (SlotSign.cpp) ----
    bool signature(int index, const ByteArray& digest, ByteArray& sig);
    bool verifySig(int index, const ByteArray& digest, const ByteArray& sig);

    unsigned char m_present = 0;
    int m_sessionCount = 0;
    DeviceDescription m_devDesc;
    Handle m_hDev;
    ByteArray m_serial;
    ByteArray m_label;
    unsigned char m_refreshPinState = 1;
    CK_FLAGS m_pinState = 0;
    SessionObject m_sessions[kSessionsPerSlot];
    ByteArray m_pinRandom;
    int m_pinSplit = 0;
    UKeyPin m_cachedPin;
    unsigned char m_pinCached = 0;
    std::vector<std::unique_ptr<SecretObject>> m_objects;
    /// The object list was rebuilt at least once.
    bool m_objectsBuilt = false;
    /// The slot was torn down (its token went away) while a call used it.
    bool m_removed = false;
    /// The last re-open of the token failed while the token stayed
    /// plugged in: the next call opens it again first.
    bool m_reopen = false;
};

using SlotPtr = std::shared_ptr<SlotObject>;

}  // namespace p11
