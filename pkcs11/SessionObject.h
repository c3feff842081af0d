// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: one session of a slot: its flags and state, the login
// flags, the operations in progress with their context, the last object
// search, and the session's own software digest and cipher.
#pragma once

#include "pkcs11/P11Hash.h"
#include "pkcs11/p11_types.h"
#include "token/types/Handle.h"
#include "utility/bytes/ByteArray.h"
#include "utility/crypto/objects/CObjSymKey.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace p11 {

/// Bits of SessionObject::activeOps.
constexpr std::uint64_t OP_FIND = 1;
constexpr std::uint64_t OP_ENCRYPT = 2;
constexpr std::uint64_t OP_DECRYPT = 4;
constexpr std::uint64_t OP_SIGN = 8;
constexpr std::uint64_t OP_VERIFY = 0x10;
constexpr std::uint64_t OP_DIGEST = 0x20;

/// Cipher directions and modes.
constexpr int DIR_ENCRYPT = 1;
constexpr int DIR_DECRYPT = 2;
constexpr int MODE_ECB = 1;
constexpr int MODE_CBC = 2;
constexpr int MODE_CBC_PAD = 3;

class SearchResult {
public:
    void clear()
    {
        m_handles.clear();
        m_cursor = 0;
    }
    void addResult(std::uint32_t handle) { m_handles.push_back(handle); }
    bool isEmpty() const { return m_handles.empty(); }
    std::size_t size() const { return m_handles.size(); }
    /// The handle at the cursor, advancing it; false past the end.
    bool getNextResult(std::uint32_t& handle)
    {
        if (m_cursor >= m_handles.size()) return false;
        handle = m_handles[m_cursor++];
        return true;
    }

private:
    std::vector<std::uint32_t> m_handles;
    std::size_t m_cursor = 0;
};

struct SessionContext {
    static constexpr int OPERATION_NONE = -1;
    static constexpr int OPERATION_SIGN = 3;
    static constexpr int OPERATION_VERIFY = 4;

    void clear()
    {
        m_operation = OPERATION_NONE;
        m_usePadding = 0;
        m_outLen = 0;
        m_hObject = Handle();
        m_algo = 0;
        m_digestInfo.clear();
    }

    int m_operation = OPERATION_NONE;
    unsigned char m_usePadding = 0;
    int m_outLen = 0;
    Handle m_hObject;
    int m_algo = 0;
    /// The DigestInfo a CKM_RSA_PKCS verification receives in parts.
    ByteArray m_digestInfo;
};

/// The cipher of a session: the key and parameters it was started with,
/// the running object and the bytes not yet enciphered.
struct CipherState {
    std::unique_ptr<tok::soft::CObjSymKeyBase> object;
    int direction = 0;
    bool pad = false;
    ByteArray rest;  ///< bytes held back for the next update or the final step
};

class SessionObject {
public:
    SessionObject() { reset(); }

    /// Everything but m_used back to its start.
    void clear();
    /// As clear, and the session number is free again.
    void reset();
    /// Ends the operation of bit: its context, digest, cipher and the
    /// output kept for a retry all go with it.
    void endOperation(std::uint64_t bit);

    // ---- Digest (also serves signatures and verifications) ----
    /// CKR_OK, or CKR_GENERAL_ERROR for a code outside the digest table.
    CK_RV digestInit(int code);
    CK_RV digestUpdate(const ByteArray& data);
    /// Finishes the digest into out and releases the object.
    CK_RV digestFinal(ByteArray& out);
    /// One-shot digest of data, releasing the object.
    CK_RV digest(const ByteArray& data, ByteArray& out);
    unsigned int getDigestLen() const;
    bool hasDigest() const { return m_digestObj != nullptr; }

    // ---- Software ciphers ----
    /// code 1..6 (DES, DES2, DES3, AES-128/192/256); CKR_GENERAL_ERROR when
    /// the code is unknown or the key or IV do not fit the cipher.
    CK_RV cryptInit(int code, int direction, int mode, const ByteArray& key, const ByteArray& iv);
    /// Whole-block output of the next update of n bytes.
    CK_ULONG cryptUpdateLength(CK_ULONG n) const;
    CK_RV cryptUpdate(const ByteArray& data, ByteArray& out);
    /// Output of the final step; CKR_DATA_LEN_RANGE when the held bytes do
    /// not make a valid end of the message. Releases the cipher.
    CK_RV cryptFinal(ByteArray& out);
    /// Single part: update and final in one.
    CK_RV crypt(const ByteArray& data, ByteArray& out);
    unsigned int getBlockLen() const;
    void dropCipher();

    CK_FLAGS m_flags = 0;
    CK_STATE m_state = 0;
    std::uint64_t activeOps = 0;
    SearchResult m_search;
    SessionContext m_context;
    unsigned char m_userLogin = 0;
    unsigned char m_soLogin = 0;
    unsigned char m_used = 0;

    /// Output finished but not yet handed over (the caller's buffer was too
    /// small): a retry with a larger buffer receives it.
    ByteArray m_pendingOut;
    bool m_hasPendingOut = false;

private:
    std::unique_ptr<tok::p11::CObjHashBase> m_digestObj;
    CipherState m_cipher;
};

/// PKCS#7 padding of data to a multiple of blockLen (1..blockLen bytes).
ByteArray padding(const ByteArray& data, unsigned int blockLen);
/// Removes PKCS#7 padding; false when the length or any padding byte is wrong.
bool unPadding(const ByteArray& data, unsigned int blockLen, ByteArray& out);

}  // namespace p11
