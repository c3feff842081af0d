// SPDX-License-Identifier: Apache-2.0
// Token layer, configuration file: the SO state table.
#include "token/config/SoidStateManager.h"

#include "token/card/c_card.h"
#include "token/config/DeviceConfigFile.h"
#include "token/config/P2File.h"
#include "token/objects/algorithms.h"
#include "token/types/TokenResult.h"

// Laid out as parse reads it: ten triples of SO id, type and state, in the order serialise also
// writes.
const unsigned char SoidStateManager::kFactoryTable[kFactoryTableSize] = {
    0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x81, 0x03, 0x01, 0x82, 0x03, 0x01, 0x83, 0x03, 0x01,
    0x84, 0x03, 0x01, 0x85, 0x03, 0x01, 0x86, 0x03, 0x01, 0x87, 0x03, 0x01, 0x88, 0x03, 0x01,
};

// Nineteen triples; parse falls back to it when the stored table is empty or its first byte is
// zero.
const unsigned char SoidStateManager::kDefaultTable[kDefaultTableSize] = {
    0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x81, 0x03, 0x01, 0x82, 0x03, 0x01, 0x83, 0x03, 0x01,
    0x84, 0x03, 0x01, 0x85, 0x03, 0x01, 0x86, 0x03, 0x01, 0x87, 0x03, 0x01, 0x88, 0x03, 0x01,
    0xA1, 0x02, 0x01, 0xA2, 0x02, 0x01, 0xA3, 0x02, 0x01, 0xA4, 0x02, 0x01, 0xA5, 0x02, 0x01,
    0xA6, 0x02, 0x01, 0xA7, 0x02, 0x01, 0xA8, 0x02, 0x01, 0xA9, 0x02, 0x01,
};

namespace {

// Only ids strictly above this count as key-pair slots, both here and in enumSoidByType.
constexpr int kKeySlotBase = 0x80;  // key-pair slots are above it
// Card answers that say a slot holds no key.
constexpr int kSwNoKey = 0x6A88;   // referenced data not found
constexpr int kSwNoFile = 0x6A82;  // file or object not found

bool isKeySlot(int soId, const SoidInfo& info)
{
    return soId > kKeySlotBase && info._type == tok::OBJECT_TYPE_ASYMM;
}

}  // namespace

std::map<int, SoidInfo> SoidStateManager::parse(const ByteArray& table)
{
    std::map<int, SoidInfo> map;
    // A table whose first byte is zero holds no first entry, so it is treated like an empty one.
    const bool useDefault = table.isEmpty() || table.at(0) == 0;
    const ByteArray t = useDefault ? ByteArray(kDefaultTable, kDefaultTableSize) : table;
    // Steps through whole triples only: a 126-byte table gives at most 42 entries, and a trailing
    // one or two bytes are ignored.
    for (unsigned i = 0; i + 3 <= t.length(); i += 3) {
        const unsigned char id = t.at(i), type = t.at(i + 1), state = t.at(i + 2);
        // The first triple with any zero byte ends the table, so entries after it are never read.
        if (id == 0 || type == 0 || state == 0) break;
        // When an id appears twice, the later triple wins.
        map[id] = SoidInfo{type, state};
    }
    return map;
}

bool SoidStateManager::init(const ByteArray& table)
{
    // Replaces the whole map, so entries added earlier through setEntry are dropped.
    _map = parse(table);
    return true;
}

bool SoidStateManager::reload(const ByteArray& table)
{
    // The token's entries are the truth (a slot another process took or
    // freed); what only we know (an entry the table lacks) stays.
    for (const auto& [id, info] : parse(table)) _map[id] = info;
    return true;
}

bool SoidStateManager::refresh(DeviceConfigFile& config)
{
    // Without emptying the cache first, getSoidState would return the table read earlier instead
    // of the token's current one.
    config.clearIdxData();
    ByteArray table;
    // reload runs only after a successful read, so a failed read leaves the map as it was.
    return config.getSoidState(table) && reload(table);
}

int SoidStateManager::getIdleSoid(int type, unsigned char& soId) const
{
    if (_map.empty()) return tok::E_T_NO_SOID_TABLE;
    if (type == tok::OBJECT_TYPE_AUTH || type == tok::OBJECT_TYPE_SYMM ||
        type == tok::OBJECT_TYPE_HASH)
        return tok::E_T_NOT_SUPPORT;
    if (type != tok::OBJECT_TYPE_ASYMM) return tok::E_T_INVALID_PARAM;
    // The map is ordered by id, so the first match is the lowest one: with 0x81 holding a key and
    // 0x82 idle, the answer is 0x82.
    for (const auto& [id, info] : _map) {
        if (isKeySlot(id, info) && info._state == tok::STATE_IDLE) {
            soId = static_cast<unsigned char>(id);
            return 0;
        }
    }
    return tok::E_T_NO_IDLE_OBJECT;
}

int SoidStateManager::getSoidState(unsigned char soId, int& state)
{
    auto it = _map.find(soId);
    if (it == _map.end()) return tok::E_T_OBJECT_ERROR;
    // parse never stores a zero type; such an entry can only come from setEntry, and it is dropped
    // here.
    if (it->second._type == 0) {
        _map.erase(it);
        return tok::E_T_OBJECT_ERROR;
    }
    state = it->second._state;
    return 0;
}

int SoidStateManager::checkSlotFree(DeviceConfigFile& config, unsigned char soId, int heldState)
{
    // Only a slot the caller believes empty needs the check, and only then is the table read
    // again.
    if (heldState != tok::STATE_UNDEFINE && heldState != tok::STATE_IDLE) return 0;
    if (!refresh(config)) return tok::E_T_GET_SOID_STATE;
    const auto it = _map.find(soId);
    if (it == _map.end()) return 0;  // the state write reports the missing entry
    const int now = it->second._state;
    // For example, a slot seen as idle that another process has since marked with a key state
    // gives E_T_NO_IDLE_OBJECT.
    return now == tok::STATE_UNDEFINE || now == tok::STATE_IDLE ? 0 : tok::E_T_NO_IDLE_OBJECT;
}

ByteArray SoidStateManager::serialise() const
{
    ByteArray table;
    // The whole map is written back in ascending id order, whatever order the stored table had.
    for (const auto& [id, info] : _map) {
        table.append(static_cast<unsigned char>(id));
        table.append(static_cast<unsigned char>(info._type));
        table.append(static_cast<unsigned char>(info._state));
    }
    return table;
}

int SoidStateManager::updateSoidState(const DeviceHandle& handle, unsigned char soId, int state)
{
    auto it = _map.find(soId);
    if (it == _map.end() || it->second._type == 0) {
        if (it != _map.end()) _map.erase(it);
        return tok::E_T_OBJECT_ERROR;
    }
    // A zero byte ends the stored table: every later entry would be lost.
    if (state <= 0 || state > 0xFF) return tok::E_T_INVALID_PARAM;
    const int old = it->second._state;
    it->second._state = state;
    const ByteArray table = serialise();
    // Three bytes per entry and 126 bytes of room allow at most 42 entries; a longer table is
    // refused before the card is touched.
    UKeyError rc = table.length() > static_cast<unsigned>(p2::kSoTableSize)
                       ? UKeyError(tok::E_T_WRITE_FILE)
                       : p2::write(handle, p2::kSoTableOffset, table);
    if (rc != 0) {
        // The in-memory state is put back so the map keeps matching what the token holds.
        it->second._state = old;
        return rc.code();
    }
    return 0;
}

bool SoidStateManager::answerHoldsKey(const ByteArray& answer)
{
    // An empty answer counts as no key.
    for (unsigned i = 0; i < answer.length(); ++i)
        if (answer.at(i) != 0) return true;
    return false;
}

void SoidStateManager::probeKeySlot(const DeviceHandle& handle, int soId, SoidInfo& info) const
{
    ByteArray key;
    // The public key is read in plain form; only the status word and whether any byte is non-zero
    // are used.
    const int sw = c_readPlainPubKey(handle, static_cast<unsigned char>(soId), key);
    if (sw == tok::LITVAL_RTN_OK) {
        info._state = answerHoldsKey(key) ? tok::STATE_GEN_KEYPAIR : tok::STATE_IDLE;
    } else if (sw == kSwNoKey || sw == kSwNoFile) {
        info._state = tok::STATE_IDLE;
    }
    // Any other answer (a transport failure included) says nothing about the
    // slot: it stays unsettled and is asked again by the next listing.
}

bool SoidStateManager::enumSoidByType(const DeviceHandle& handle, int type,
                                      std::vector<unsigned char>& out)
{
    out.clear();
    // An empty map gives false and leaves out empty.
    if (_map.empty()) return false;
    for (auto& [id, info] : _map) {
        if (info._type != type) continue;
        if (type == tok::OBJECT_TYPE_AUTH || type == tok::OBJECT_TYPE_SYMM) {
            out.push_back(static_cast<unsigned char>(id));
        } else if (type == tok::OBJECT_TYPE_ASYMM && id > kKeySlotBase) {
            // A probe changes the state in memory only; the file is not written.
            if (info._state == tok::STATE_UNDEFINE) probeKeySlot(handle, id, info);
            if (info._state != tok::STATE_UNDEFINE && info._state != tok::STATE_IDLE)
                out.push_back(static_cast<unsigned char>(id));
        }
    }
    return true;
}
