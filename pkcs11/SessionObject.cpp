// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: session records, their digest and their software cipher.
// A cipher keeps the message order across updates: whole blocks go out at
// once, a partial block waits, and a padded decryption holds its last
// block back until the final step removes the padding.
#include "pkcs11/SessionObject.h"

namespace p11 {

void SessionObject::clear()
{
    m_flags = 0;
    m_state = 0;
    // The all-ones mask clears every activeOps bit.
    endOperation(~std::uint64_t(0));
    m_search.clear();
    m_userLogin = 0;
    m_soLogin = 0;
}

void SessionObject::endOperation(std::uint64_t bit)
{
    // Only the given bit is cleared, but the context, digest, cipher and pending output are
    // shared. Ending one operation discards them for any other operation still in progress.
    activeOps &= ~bit;
    m_context.clear();
    m_digestObj.reset();
    dropCipher();
    m_pendingOut.clear();
    m_hasPendingOut = false;
}

void SessionObject::reset()
{
    clear();
    m_used = 0;
}

// ---- Digest ----

CK_RV SessionObject::digestInit(int code)
{
    // Replaces any digest already in progress.
    m_digestObj = tok::p11::makeHash(code);
    if (!m_digestObj) return CKR_GENERAL_ERROR;
    return m_digestObj->init() == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV SessionObject::digestUpdate(const ByteArray& data)
{
    if (!m_digestObj) return CKR_GENERAL_ERROR;
    return m_digestObj->hashUpdate(data) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV SessionObject::digestFinal(ByteArray& out)
{
    if (!m_digestObj) return CKR_GENERAL_ERROR;
    // The buffer is sized to the digest length, so the capacity check in the combined digest (36
    // bytes) passes.
    ByteArrayBuffer buffer(m_digestObj->getDigestLen());
    const int rc = m_digestObj->hashFinal(buffer);
    // The object is released whether or not the final step succeeded, so the next digest needs
    // digestInit again.
    m_digestObj.reset();
    if (rc != 0) return CKR_GENERAL_ERROR;
    out = buffer.toByteArray();
    return CKR_OK;
}

// Does not init; digestInit must come first. A failed update also releases the object.
CK_RV SessionObject::digest(const ByteArray& data, ByteArray& out)
{
    const CK_RV rv = digestUpdate(data);
    if (rv != CKR_OK) {
        m_digestObj.reset();
        return rv;
    }
    return digestFinal(out);
}

unsigned int SessionObject::getDigestLen() const
{
    return m_digestObj ? m_digestObj->getDigestLen() : 0;
}

// ---- Ciphers ----

namespace {

// Codes 1..3 are the DES family and 4..6 are AES. Any other code returns null, which becomes
// CKR_GENERAL_ERROR.
std::unique_ptr<tok::soft::CObjSymKeyBase> makeCipher(int code)
{
    switch (code) {
    case 1: return std::make_unique<tok::soft::CObjDes>();
    case 2: return std::make_unique<tok::soft::CObjDes2>();
    case 3: return std::make_unique<tok::soft::CObjDes3>();
    case 4: return std::make_unique<tok::soft::CObjAes128>();
    case 5: return std::make_unique<tok::soft::CObjAes192>();
    case 6: return std::make_unique<tok::soft::CObjAes256>();
    default: return nullptr;
    }
}

}  // namespace

CK_RV SessionObject::cryptInit(int code, int direction, int mode, const ByteArray& key,
                               const ByteArray& iv)
{
    // The old cipher is dropped first, so a failed init leaves the session with no cipher.
    dropCipher();
    std::unique_ptr<tok::soft::CObjSymKeyBase> object = makeCipher(code);
    if (!object) return CKR_GENERAL_ERROR;
    // CBC_PAD runs the object in plain CBC. Padding is added and removed here, driven by the pad
    // flag.
    const int objectMode = mode == MODE_ECB ? MODE_ECB : MODE_CBC;
    if (object->init(direction, objectMode, key, iv) != 0) return CKR_GENERAL_ERROR;
    m_cipher.object = std::move(object);
    m_cipher.direction = direction;
    m_cipher.pad = mode == MODE_CBC_PAD;
    return CKR_OK;
}

unsigned int SessionObject::getBlockLen() const
{
    return m_cipher.object ? m_cipher.object->getBlockLen() : 0;
}

void SessionObject::dropCipher()
{
    m_cipher.object.reset();
    m_cipher.rest.clear();
    m_cipher.direction = 0;
    m_cipher.pad = false;
}

CK_ULONG SessionObject::cryptUpdateLength(CK_ULONG n) const
{
    const CK_ULONG block = getBlockLen();
    if (block == 0) return 0;
    const CK_ULONG total = m_cipher.rest.length() + n;
    // Example: block 8, 3 bytes held, n 10 gives a total of 13 and 8 output, with 5 held back. A
    // padded decryption with a total of 16 outputs 8 and holds the last 8.
    CK_ULONG whole = total / block * block;
    // A padded decryption keeps its last whole block for the final step.
    if (m_cipher.pad && m_cipher.direction == DIR_DECRYPT && whole == total && whole > 0)
        whole -= block;
    return whole;
}

CK_RV SessionObject::cryptUpdate(const ByteArray& data, ByteArray& out)
{
    if (!m_cipher.object) return CKR_GENERAL_ERROR;
    // The length comes from the held bytes before data is appended, matching what the caller was
    // told.
    const unsigned int n = static_cast<unsigned int>(cryptUpdateLength(data.length()));
    ByteArray all = m_cipher.rest;
    all.append(data);
    out.clear();
    if (n > 0) {
        ByteArrayBuffer buffer(n);
        // If enciphering fails, rest is not updated, so the held bytes stay as before.
        if (m_cipher.object->crypt(all.left(n), buffer) != 0) return CKR_GENERAL_ERROR;
        out = buffer.toByteArray();
    }
    // What remains is under one block, or exactly one block for a padded decryption.
    m_cipher.rest = all.sub(n, ByteArray::npos);
    return CKR_OK;
}

CK_RV SessionObject::cryptFinal(ByteArray& out)
{
    if (!m_cipher.object) return CKR_GENERAL_ERROR;
    const unsigned int block = getBlockLen();
    ByteArray input = m_cipher.rest;
    CK_RV rv = CKR_OK;
    // Padded encryption always adds 1..block bytes, so an empty rest becomes one full block of
    // padding.
    if (m_cipher.pad && m_cipher.direction == DIR_ENCRYPT) input = padding(input, block);
    else if (m_cipher.pad ? input.length() != block : !input.isEmpty()) rv = CKR_DATA_LEN_RANGE;
    ByteArray result;
    // With nothing to encipher (an unpadded cipher and an empty rest), no call is made and out
    // becomes empty.
    if (rv == CKR_OK && !input.isEmpty()) {
        ByteArrayBuffer buffer(input.length());
        if (m_cipher.object->crypt(input, buffer) != 0) rv = CKR_GENERAL_ERROR;
        result = buffer.toByteArray();
    }
    if (rv == CKR_OK && m_cipher.pad && m_cipher.direction == DIR_DECRYPT &&
        !unPadding(result, block, result))
        rv = CKR_ENCRYPTED_DATA_INVALID;
    // The cipher is released on every path; out is written only on success.
    dropCipher();
    if (rv == CKR_OK) out = result;
    return rv;
}

CK_RV SessionObject::crypt(const ByteArray& data, ByteArray& out)
{
    ByteArray head, tail;
    CK_RV rv = cryptUpdate(data, head);
    if (rv == CKR_OK) rv = cryptFinal(tail);
    // Also releases the cipher when cryptUpdate fails before cryptFinal could.
    dropCipher();
    if (rv != CKR_OK) return rv;
    out = head;
    out.append(tail);
    return CKR_OK;
}

ByteArray padding(const ByteArray& data, unsigned int blockLen)
{
    // Example: blockLen 8 and 5 bytes give n 3, so 3,3,3 is appended. 8 bytes give n 8, a whole
    // extra block of 8s.
    const unsigned int n = blockLen - data.length() % blockLen;
    ByteArray out = data;
    for (unsigned int i = 0; i < n; ++i) out.append(static_cast<unsigned char>(n));
    return out;
}

bool unPadding(const ByteArray& data, unsigned int blockLen, ByteArray& out)
{
    const unsigned int n = data.length();
    if (blockLen == 0 || n == 0 || n % blockLen != 0) return false;
    const unsigned int p = data.at(n - 1);
    // The last byte must be 1..blockLen, and every one of the last p bytes must equal p.
    if (p == 0 || p > blockLen) return false;
    for (unsigned int i = n - p; i < n; ++i)
        if (data.at(i) != p) return false;
    // Example: 16 bytes ending in 4,4,4,4 give the first 12 bytes.
    out = data.left(n - p);
    return true;
}

}  // namespace p11
