// SPDX-License-Identifier: Apache-2.0
// Token layer: a symmetric cipher session whose cipher runs in the card
// (SM1, SM4). init loads the session key into one of the card's secret
// objects (the SO id); the data then streams through the card's symmetric
// commands with SymmObject's block framing. Calls the card command
// interface.
#pragma once

#include "token/objects/CardLink.h"
#include "token/objects/SymmObject.h"

class SymmObjectV5 : public SymmObject, private CardLink {
public:
    /// SM1 and SM4 (internal type 40) give a card session; DES, triple DES,
    /// AES and type 41 a software one; anything else null.
    static SymmObject* createObject(UKeyDevice* device, int soId, const SecureObjectInfo& info,
                                    const DeviceHandle* connection);

    SymmObjectV5(UKeyDevice* device, int soId, const SecureObjectInfo& info,
                 const DeviceHandle* connection);
    ~SymmObjectV5() override;

    UKeyError init(bool encrypt, int mode, int padding, int reserved, const ByteArray& key,
                   const ByteArray& iv) override;
    UKeyError update(const ByteArray& in, ByteArray& out) override;
    UKeyError final(ByteArray& out) override;

    /// Loads key into the card's secret object: 0, or -1 with the status.
    UKeyError reload(const ByteArray& key);

private:
    /// Sends whole blocks through the card and advances the chaining value.
    UKeyError crypt(const ByteArray& in, ByteArray& out);
};
