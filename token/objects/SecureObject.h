// SPDX-License-Identifier: Apache-2.0
// Token layer: the common base of everything a token holds or computes (PIN,
// symmetric key or cipher session, key pair, digest session), and what the
// card reports about such an object.
#pragma once

#include "token/objects/algorithms.h"
#include "utility/bytes/ByteArray.h"

class UKeyDevice;

/// What the card says about a secure object.
class SecureObjectInfo {
public:
    static constexpr int FILE_ID_ATTRIBUTES = 0;
    static constexpr int FILE_ID_CERTIFICATE = 1;
    static constexpr int FILE_ID_COUNT = 6;

    /// Fills the record from the answer to the object-information command:
    /// 1 byte (algorithm id) or 5 bytes (algorithm id, attribute-file id,
    /// certificate-file id). Any other length is refused.
    bool parse(const ByteArray& answer);

    int _algId = 0;
    ByteArray _fileIds[FILE_ID_COUNT];
    int _reserved[3] = {0, 255, 255};
};

class SecureObject {
public:
    SecureObject();
    SecureObject(UKeyDevice* device, int type);
    virtual ~SecureObject();

    void setSoId(int id) { _soId = id; }
    int getSoId() const { return _soId; }
    int getType() const { return _type; }
    void setSoInfo(const SecureObjectInfo& info) { _info = info; }
    SecureObjectInfo getSoInfo() const { return _info; }
    void setState(unsigned char state) { _state = state; }
    unsigned char getState() const { return _state; }
    UKeyDevice* getDevice() const { return _device; }

    /// Card algorithm id of an internal algorithm type; 0 when none.
    static int getAlgoId(int type);
    /// Lowest internal type with that card id; 0 when none.
    static int getAlgoType(int cardId);

protected:
    SecureObjectInfo _info;
    int _soId;
    int _type;
    UKeyDevice* _device;
    unsigned char _state;
};
