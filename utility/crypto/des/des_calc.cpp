// SPDX-License-Identifier: Apache-2.0
// Utility layer: one-call DES and two-key triple DES. Each call pads a
// partial block in place, runs one context and destroys it (wiped) before
// returning.
#include <climits>
#include <cstring>

#include "utility/crypto/des/des.h"
#include "utility/secure/secure_wipe.h"

namespace {

// Context mode and direction of an operation; false for an unknown op.
bool modeOf(int op, bool tripleDes, int& mode, bool& encrypt)
{
    // Indexed by op, with entry 0 unused; pairs map ECB, CBC and MAC ops to the context modes
    // listed in des.h, using the two-key modes for triple DES.
    static const int kSingle[7] = {-1, 0, 0, 1, 1, 6, 6};
    static const int kTriple[7] = {-1, 4, 4, 5, 5, 8, 8};
    if (op < 1 || op > 6) return false;
    mode = tripleDes ? kTriple[op] : kSingle[op];
    // Only ops 2 and 4 decrypt; both MAC ops run the context in the encrypt direction.
    encrypt = op != 2 && op != 4;
    return true;
}

int calc(unsigned char* in, unsigned char* out, int op, int length, const unsigned char* key,
         const unsigned char* iv, bool tripleDes)
{
    // The bound keeps the padded length, at most length + 8, within int.
    if (in == nullptr || out == nullptr || key == nullptr || length < 0 || length > INT_MAX - 8)
        return -2;
    // Padding happens before op is checked, so an unaligned input is padded in place even when op
    // turns out unknown. Aligned input is left untouched rather than given an extra block.
    if (length % 8 != 0) {
        if (op == 2 || op == 4) return -3;
        length = padding(in, length);
    }
    int mode = 0;
    bool encrypt = true;
    if (!modeOf(op, tripleDes, mode, encrypt)) return -2;
    DESContextStr* ctx = DES_CreateContext(key, iv, mode, encrypt);
    if (ctx == nullptr) return -2;
    const unsigned int len = static_cast<unsigned int>(length);
    // maxOutLen is passed as len + 8 and no length is returned, so out must hold len bytes (8 for
    // a MAC). Example: length 13 pads to 16 and maxOutLen is 24.
    const int rc = encrypt ? DES_Encrypt(ctx, out, nullptr, len + 8, in, len)
                           : DES_Decrypt(ctx, out, nullptr, len + 8, in, len);
    // The context is wiped and freed before the result is read; any nonzero code becomes -2.
    DES_DestroyContext(ctx, true);
    return rc == 0 ? 0 : -2;
}

}  // namespace

int padding(unsigned char* buf, int length)
{
    if (buf == nullptr || length < 0 || length > INT_MAX - 8) return -1;
    // Example: length 13 gives 16, with 0x80 at 13 and zeros at 14 and 15. Length 16 gives 24, a
    // whole extra block.
    const int padded = (length / 8 + 1) * 8;
    buf[length] = 0x80;
    std::memset(buf + length + 1, 0, static_cast<size_t>(padded - length - 1));
    return padded;
}

int paddingpbocEnc(unsigned char* buf, int length)
{
    if (buf == nullptr || length < 0 || length > INT_MAX - 8) return -1;
    return length % 8 == 0 ? length : padding(buf, length);
}

int CalDES(unsigned char* in, unsigned char* out, int op, int length, const unsigned char key[8],
           const unsigned char iv[8])
{
    return calc(in, out, op, length, key, iv, false);
}

int Cal3DES(unsigned char* in, unsigned char* out, int op, int length, const unsigned char* K1,
            const unsigned char* K2, const unsigned char iv[8])
{
    // K1 and K2 are joined into the 16-byte key the two-key modes read, and the copy is wiped
    // after use so it does not linger on the stack.
    if (K1 == nullptr || K2 == nullptr) return -2;
    unsigned char key[16];
    std::memcpy(key, K1, 8);
    std::memcpy(key + 8, K2, 8);
    const int rc = calc(in, out, op, length, key, iv, true);
    tok::secure_wipe(key, sizeof key);
    return rc;
}
