// SPDX-License-Identifier: Apache-2.0
// SKF objects: the device's single software digest session, and the key
// SKF_SetSymmKey installs in the application's virtual container.
#include <cstring>

#include "skf/objects/CDeviceObj.h"
#include "skf/objects/SkfCommon.h"
#include "skf/objects/SkfIndex.h"
#include "utility/crypto/objects/CObjHash.h"

using namespace skfobj;
using namespace tok::soft;

namespace {

// Token object id under which SKF_SetSymmKey keys are recorded.
constexpr int kSetSymmKeyObject = 0xA0;

// Maps an SGD digest identifier to a fresh hash object of that algorithm; any other identifier
// yields null, which digestInit reports as SAR_INVALIDPARAMERR.
std::shared_ptr<CObjHashBase> newHash(unsigned int alg)
{
    switch (alg) {
    case SGD_SM3: return std::make_shared<CObjSm3>();
    case SGD_SHA1: return std::make_shared<CObjSha1>();
    case SGD_SHA256: return std::make_shared<CObjSha256>();
    case SGD_SHA384_DIGEST: return std::make_shared<CObjSha384>();
    case SGD_SHA512_DIGEST: return std::make_shared<CObjSha512>();
    case SGD_MD5_DIGEST: return std::make_shared<CObjMd5>();
    default: return nullptr;
    }
}

}  // namespace

void CDeviceObj::endDigest()
{
    // Clearing the handle and the object together makes every later call with the old handle fail
    // the handle check with SAR_INVALIDHANDLEERR.
    m_hashHandle = nullptr;
    m_hashObj.reset();
    m_hashAlg = -1;
}

ULONG CDeviceObj::digestInit(unsigned int alg, ECCPUBLICKEYBLOB* pub, unsigned char* id,
                             unsigned int idLen, void** phHash)
{
    // The new hash is built and initialised before endDigest runs, so a bad identifier or a failed
    // init leaves the current session and its handle usable.
    std::shared_ptr<CObjHashBase> hash = newHash(alg);
    if (!hash) return SAR_INVALIDPARAMERR;
    // Only SM3 receives the public key; every algorithm receives id and idLen.
    if (hash->init(alg == SGD_SM3 ? pub : nullptr, id, idLen) != 0) return SAR_INVALIDPARAMERR;
    endDigest();
    m_signInfo.clear();
    // The handle is the low 32 bits of the device handle's code ORed with HASH_HANDLE_CODE, so
    // every session on one device gets the same handle value.
    const unsigned long long base = tok::skf::handleCode(m_extDevHandle) & 0xFFFFFFFFull;
    m_hashHandle = tok::skf::codeHandle(base | HASH_HANDLE_CODE);
    m_hashObj = hash;
    m_hashAlg = static_cast<int>(alg);
    *phHash = m_hashHandle;
    return SAR_OK;
}

ULONG CDeviceObj::digestUpdate(void* hHash, unsigned char* data, unsigned int len)
{
    if (hHash == nullptr || hHash != m_hashHandle || !m_hashObj) return SAR_INVALIDHANDLEERR;
    // A failed update returns SAR_FAIL but keeps the session, unlike digest, which ends it.
    return m_hashObj->hashUpdate(ByteArray(data, len)) == 0 ? SAR_OK : SAR_FAIL;
}

// Precondition: m_hashObj is set and out has room for getDigestLen() bytes; digest and digestFinal
// check both before calling.
ULONG CDeviceObj::finishDigest(unsigned char* out, unsigned int* outLen)
{
    // 64 bytes holds the longest digest newHash can create (SHA-512).
    ByteArrayBuffer digest(64);
    const int rc = m_hashObj->hashFinal(digest);
    // The session ends before rc is checked, so a failed final also invalidates the handle.
    endDigest();
    if (rc != 0) return SAR_FAIL;
    std::memcpy(out, digest.data(), digest.length());
    *outLen = digest.length();
    return SAR_OK;
}

ULONG CDeviceObj::digest(void* hHash, unsigned char* data, unsigned int len, unsigned char* out,
                         unsigned int* outLen)
{
    if (hHash == nullptr || hHash != m_hashHandle || !m_hashObj) return SAR_INVALIDHANDLEERR;
    const unsigned int size = m_hashObj->getDigestLen();
    // Example: a digest length of 32 with *outLen 16 returns SAR_BUFFER_TOO_SMALL and sets *outLen
    // to 32; a null out returns SAR_OK with the same 32.
    if (out == nullptr || *outLen < size) {
        // A size query or a short buffer: the session and what it was fed stay.
        const bool query = out == nullptr;
        *outLen = size;
        return query ? SAR_OK : SAR_BUFFER_TOO_SMALL;
    }
    // Unlike digestUpdate, a failed update here ends the session.
    if (m_hashObj->hashUpdate(ByteArray(data, len)) != 0) {
        endDigest();
        return SAR_FAIL;
    }
    return finishDigest(out, outLen);
}

ULONG CDeviceObj::digestFinal(void* hHash, unsigned char* out, unsigned int* outLen)
{
    if (hHash == nullptr || hHash != m_hashHandle || !m_hashObj) return SAR_INVALIDHANDLEERR;
    const unsigned int size = m_hashObj->getDigestLen();
    if (out == nullptr || *outLen < size) {
        const bool query = out == nullptr;
        *outLen = size;
        return query ? SAR_OK : SAR_BUFFER_TOO_SMALL;
    }
    return finishDigest(out, outLen);
}

ULONG CDeviceObj::setSymmKey(unsigned char* key, unsigned int alg, void** phKey)
{
    CApplicationObj* app = nullptr;
    // The key goes to the application whose name equals APPLICATION_NAME; the first match is used.
    for (AppInfo& a : m_apps) {
        if (a.appName == ByteArray(APPLICATION_NAME)) {
            app = &a.appObj;
            break;
        }
    }
    void* hCtn = nullptr;
    CContainerObj* ctn = nullptr;
    if (app == nullptr || !app->openVirtualContainer(hCtn) || !app->getCtnObj(hCtn, &ctn))
        return SAR_FAIL;
    int algType = 0, mode = 0;
    unsigned int keyLen = 0;
    // getAlgInfo gives the token algorithm type, the mode and the key length; key must hold at
    // least keyLen bytes, because that many are copied below.
    if (!CContainerObj::getAlgInfo(alg, algType, mode, keyLen)) return SAR_FAIL;
    void* hKey = nullptr;
    if (!ctn->genSessionKeyHandle(&hKey)) return SAR_FAIL;
    // The new session-key handle is recorded at position 0 against the object handle for
    // kSetSymmKeyObject.
    ctn->setSessionKeyHandle(0, Handle::createHandle(Handle::KIND_OBJECT, kSetSymmKeyObject), hKey);
    ctn->m_symmAlg = algType;
    ctn->m_symmMode = mode;
    ctn->m_symmKey = ByteArray(key, keyLen);
    *phKey = hKey;
    return SAR_OK;
}
