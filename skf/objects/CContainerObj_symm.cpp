// SPDX-License-Identifier: Apache-2.0
// SKF objects: the symmetric and MAC calls of a container. A key installed
// by SKF_SetSymmKey for SM4 in ECB mode is used once, in software; every
// other call goes to the token library's computation sessions under the
// token object recorded for the key.
#include <cstring>

#include "skf/objects/CContainerObj.h"
#include "skf/objects/SkfCommon.h"
#include "utility/crypto/facade/crypto_facade.h"

using namespace skfobj;

namespace {

constexpr unsigned int kBlock = 16;

// Length for an encryption or MAC output: the whole blocks of len plus one extra block. For
// example, 20 gives 16 + 16 = 32, and 32 gives 48, so there is always room for a full padding
// block.
unsigned int roundDownPlusBlock(unsigned int len) { return (len & ~0xFu) + kBlock; }
// Rounds up to a block multiple: 20 gives 31 + 1 = 32, while 32 and 0 stay as they are.
unsigned int roundUp(unsigned int len) { return len % kBlock ? (len | 0xFu) + 1 : len; }

}  // namespace

void CContainerObj::forgetSymmKey()
{
    // The -1 values make encrypt and decrypt stop taking the software SM4-ECB path until
    // SKF_SetSymmKey installs a key again.
    m_symmAlg = -1;
    m_symmMode = -1;
    m_symmKey.clear();
}

// The software path for a key installed by SKF_SetSymmKey. A null out only reports len, and the
// output is always exactly as long as the input.
ULONG CContainerObj::symmOneShot(bool encrypting, unsigned char* in, unsigned int len,
                                 unsigned char* out, unsigned int* outLen)
{
    if (out == nullptr) {
        *outLen = len;
        return SAR_OK;
    }
    if (*outLen < len) return SAR_BUFFER_TOO_SMALL;
    // The key has no padding mode: only whole blocks are taken.
    if (len % kBlock != 0 || len == 0) return SAR_INVALIDPARAMERR;
    ByteArrayBuffer result(len);
    // ECB takes no IV, hence the empty array.
    const int rc = CalcSM4(result, encrypting ? SYMM_ECB_ENCRYPT : SYMM_ECB_DECRYPT,
                           ByteArray(in, len), m_symmKey, ByteArray());
    // The key is dropped right after the computation, whether it succeeded or not, so each
    // installed key serves one call.
    forgetSymmKey();
    if (rc != 0) return SAR_FAIL;
    std::memcpy(out, result.data(), len);
    *outLen = len;
    return SAR_OK;
}

// Runs a whole computation in one go: update with all the input, then final. The output is the two
// pieces laid end to end. The buffer is checked only after both token calls have run.
ULONG CContainerObj::symmOnToken(Handle key, unsigned char* in, unsigned int len,
                                 unsigned char* out, unsigned int* outLen)
{
    ByteArrayBuffer updated, finished;
    if (T_SymmCalcUpdate(m_devHandle, key, ByteArray(in, len), updated).code() != 0 ||
        T_SymmCalcFinal(m_devHandle, key, finished).code() != 0)
        return SAR_FAIL;
    const unsigned int total = updated.length() + finished.length();
    if (total > *outLen) return SAR_BUFFER_TOO_SMALL;
    if (updated.length()) std::memcpy(out, updated.data(), updated.length());
    if (finished.length()) std::memcpy(out + updated.length(), finished.data(), finished.length());
    *outLen = total;
    return SAR_OK;
}

ULONG CContainerObj::encryptInit(void* hKey, BLOCKCIPHERPARAM)
{
    // Only checks that the handle resolves to a token object. The cipher parameters are not used.
    return getSessionKeyInnerHandle(hKey).isValid() ? SAR_OK : SAR_KEYNOTFOUNTERR;
}

ULONG CContainerObj::decryptInit(void* hKey, BLOCKCIPHERPARAM)
{
    return getSessionKeyInnerHandle(hKey).isValid() ? SAR_OK : SAR_KEYNOTFOUNTERR;
}

ULONG CContainerObj::encrypt(void* hKey, unsigned char* in, unsigned int len, unsigned char* out,
                             unsigned int* outLen)
{
    const Handle key = getSessionKeyInnerHandle(hKey);
    if (!key.isValid()) return SAR_KEYNOTFOUNTERR;
    // The SM4-ECB test reads container-wide state set by SKF_SetSymmKey, not a property of hKey.
    // The handle must still resolve first.
    if (m_symmAlg == ALG_SM4 && m_symmMode == MODE_ECB)
        return symmOneShot(true, in, len, out, outLen);
    if (out == nullptr) {
        *outLen = roundDownPlusBlock(len);
        return SAR_OK;
    }
    return symmOnToken(key, in, len, out, outLen);
}

ULONG CContainerObj::decrypt(void* hKey, unsigned char* in, unsigned int len, unsigned char* out,
                             unsigned int* outLen)
{
    const Handle key = getSessionKeyInnerHandle(hKey);
    if (!key.isValid()) return SAR_KEYNOTFOUNTERR;
    if (m_symmAlg == ALG_SM4 && m_symmMode == MODE_ECB)
        return symmOneShot(false, in, len, out, outLen);
    if (out == nullptr) {
        *outLen = roundUp(len);
        return SAR_OK;
    }
    if (*outLen < roundUp(len)) return SAR_BUFFER_TOO_SMALL;
    return symmOnToken(key, in, len, out, outLen);
}

ULONG CContainerObj::updateOnToken(void* hKey, unsigned char* in, unsigned int len,
                                   unsigned char* out, unsigned int* outLen)
{
    const Handle key = getSessionKeyInnerHandle(hKey);
    if (!key.isValid()) return SAR_KEYNOTFOUNTERR;
    ByteArrayBuffer produced;
    // Whatever the token returns for this piece is passed straight to copyOut. Both encryptUpdate
    // and decryptUpdate come here, since the token session already knows its direction.
    if (T_SymmCalcUpdate(m_devHandle, key, ByteArray(in, len), produced).code() != 0)
        return SAR_FAIL;
    return copyOut(produced.data(), produced.length(), out, outLen, false);
}

ULONG CContainerObj::encryptUpdate(void* hKey, unsigned char* in, unsigned int len,
                                   unsigned char* out, unsigned int* outLen)
{
    return updateOnToken(hKey, in, len, out, outLen);
}

ULONG CContainerObj::decryptUpdate(void* hKey, unsigned char* in, unsigned int len,
                                   unsigned char* out, unsigned int* outLen)
{
    return updateOnToken(hKey, in, len, out, outLen);
}

ULONG CContainerObj::finalOnToken(void* hKey, unsigned char* out, unsigned int* outLen)
{
    const Handle key = getSessionKeyInnerHandle(hKey);
    if (!key.isValid()) return SAR_KEYNOTFOUNTERR;
    // Final answers at most one block, so the length query and the buffer check both use 16 bytes.
    if (out == nullptr) {
        *outLen = kBlock;
        return SAR_OK;
    }
    if (*outLen < kBlock) return SAR_BUFFER_TOO_SMALL;
    ByteArrayBuffer produced;
    if (T_SymmCalcFinal(m_devHandle, key, produced).code() != 0) return SAR_FAIL;
    return copyOut(produced.data(), produced.length(), out, outLen, false);
}

ULONG CContainerObj::encryptFinal(void* hKey, unsigned char* out, unsigned int* outLen)
{
    return finalOnToken(hKey, out, outLen);
}

ULONG CContainerObj::decryptFinal(void* hKey, unsigned char* out, unsigned int* outLen)
{
    return finalOnToken(hKey, out, outLen);
}

ULONG CContainerObj::macInit(void* hKey, BLOCKCIPHERPARAM* param, void** phMac)
{
    if (!getSessionKeyInnerHandle(hKey).isValid()) return SAR_KEYNOTFOUNTERR;
    // An empty IV is refused with the invalid-handle error.
    if (param->IVLen == 0) return SAR_INVALIDHANDLEERR;
    *phMac = hKey;  // the MAC handle is the key handle
    return SAR_OK;
}

ULONG CContainerObj::mac(void* hMac, unsigned char* data, unsigned int len, unsigned char* out,
                         unsigned int* outLen)
{
    const Handle key = getSessionKeyInnerHandle(hMac);
    if (!key.isValid()) return SAR_KEYNOTFOUNTERR;
    if (out == nullptr) {
        *outLen = roundDownPlusBlock(len);
        return SAR_OK;
    }
    if (*outLen < roundDownPlusBlock(len)) return SAR_BUFFER_TOO_SMALL;
    // A one-shot MAC is a full update-and-final run. The buffer is sized like an encryption
    // output, e.g. 32 bytes for 20 bytes of data.
    return symmOnToken(key, data, len, out, outLen);
}

ULONG CContainerObj::macUpdate(void* hMac, unsigned char* data, unsigned int len)
{
    const Handle key = getSessionKeyInnerHandle(hMac);
    if (!key.isValid()) return SAR_KEYNOTFOUNTERR;
    // During a MAC update, intermediate output is thrown away; only the final block from macFinal
    // is given to the caller.
    ByteArrayBuffer discarded;
    if (T_SymmCalcUpdate(m_devHandle, key, ByteArray(data, len), discarded).code() != 0)
        return SAR_FAIL;
    return SAR_OK;
}

ULONG CContainerObj::macFinal(void* hMac, unsigned char* out, unsigned int* outLen)
{
    return finalOnToken(hMac, out, outLen);
}
