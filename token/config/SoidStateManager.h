// SPDX-License-Identifier: Apache-2.0
// Token layer, configuration file: the SO state table of "P2" as a map from
// SO id to object type and state. State changes are written back to the
// file at once; key-pair slots whose state is not recorded are settled by
// asking the card for their public key. Other processes change the table
// too: the device refreshes the map from the token, under the token lock,
// before it hands out a slot or writes a state. Calls the card command
// interface.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "utility/bytes/ByteArray.h"

#include <map>
#include <vector>

class DeviceConfigFile;

struct SoidInfo {
    int _type = 0;
    int _state = 0;
};

class SoidStateManager {
public:
    /// The table of a token fresh from the factory: user and admin PIN,
    /// eight idle key-pair slots 0x81..0x88.
    static constexpr unsigned kFactoryTableSize = 30;
    static const unsigned char kFactoryTable[kFactoryTableSize];
    /// Used in memory when the token's table is empty: the factory table
    /// and nine symmetric objects 0xA1..0xA9.
    static constexpr unsigned kDefaultTableSize = 57;
    static const unsigned char kDefaultTable[kDefaultTableSize];

    /// Builds the map from the stored table (triples up to the first one
    /// holding a zero byte). Always true.
    bool init(const ByteArray& table);
    /// Takes a table read anew from the token: its entries replace ours,
    /// entries it does not record are kept. Always true.
    bool reload(const ByteArray& table);
    /// Reads the table the token holds now through config (another process
    /// may have changed it since we read it) and reloads it. False, map
    /// unchanged, when it cannot be read. Run under the token lock, and
    /// keep holding it until the change that depends on it is written.
    bool refresh(DeviceConfigFile& config);

    /// Lowest idle key-pair slot (type 3 only): 0; E_T_NO_SOID_TABLE (no
    /// map), E_T_NOT_SUPPORT (types 1, 2, 4), E_T_INVALID_PARAM (other
    /// types) or E_T_NO_IDLE_OBJECT.
    int getIdleSoid(int type, unsigned char& soId) const;
    /// 0 with the state, or E_T_OBJECT_ERROR when the id has no entry.
    int getSoidState(unsigned char soId, int& state);
    /// Records a state in the map and in "P2": 0, E_T_OBJECT_ERROR (no
    /// entry), E_T_INVALID_PARAM (a state that cannot be stored), or
    /// E_T_SELECT_FILE / E_T_WRITE_FILE with the old state kept.
    int updateSoidState(const DeviceHandle& handle, unsigned char soId, int state);
    /// Before a key is made in a slot that was handed out as idle (the
    /// caller's view of it, heldState, is undefined or idle): refreshes the
    /// map and answers E_T_NO_IDLE_OBJECT when another process has made a
    /// key in the slot meanwhile, E_T_GET_SOID_STATE when the table cannot
    /// be read, else 0. A slot the caller knows to hold a key is not
    /// checked: making a new one there replaces it on purpose. Run under
    /// the token lock, held until the new state is written.
    int checkSlotFree(DeviceConfigFile& config, unsigned char soId, int heldState);
    /// The ids of one type that hold something: PIN and symmetric entries
    /// all; key-pair slots that are not idle, probing the card for slots
    /// whose state is not recorded. False for an empty map.
    bool enumSoidByType(const DeviceHandle& handle, int type, std::vector<unsigned char>& out);

    /// Puts an entry into the map without writing the file (a slot the
    /// device knows about but the stored table does not record).
    void setEntry(unsigned char soId, int type, int state) { _map[soId] = SoidInfo{type, state}; }
    bool empty() const { return _map.empty(); }
    /// The map as stored: triples in ascending SO id order.
    ByteArray serialise() const;
    /// Whether a public-key answer carries a key: any non-zero byte (a key
    /// may well start with a zero byte).
    static bool answerHoldsKey(const ByteArray& answer);

private:
    /// The map of a stored table (the default one when it is empty).
    static std::map<int, SoidInfo> parse(const ByteArray& table);
    /// Settles an unrecorded key-pair slot from the card's answer.
    void probeKeySlot(const DeviceHandle& handle, int soId, SoidInfo& info) const;

    std::map<int, SoidInfo> _map;
};
