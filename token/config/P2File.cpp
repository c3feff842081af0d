// SPDX-License-Identifier: Apache-2.0
// Token layer, configuration file: select-then-read/write of "P2".
#include "token/config/P2File.h"

#include "token/card/c_card.h"
#include "token/types/TokenResult.h"

namespace p2 {

namespace {

// Every read and write first selects the file by its two-byte id, so a call works whatever file
// the card had selected before.
int select(const DeviceHandle& handle)
{
    return c_selectFile(handle, ByteArray(kFileId, sizeof kFileId));
}

}  // namespace

UKeyError read(const DeviceHandle& handle, int offset, int n, ByteArray& out)
{
    out.clear();
    int sw = select(handle);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_SELECT_FILE, sw);
    sw = c_readBinFile(handle, offset, n, out);
    // An answer shorter or longer than n counts as a failed read, and out is emptied, so a caller
    // never sees part of the file.
    if (sw != tok::LITVAL_RTN_OK || static_cast<int>(out.length()) != n) {
        out.clear();
        return UKeyError(tok::E_T_READ_FILE, sw);
    }
    return 0;
}

UKeyError write(const DeviceHandle& handle, int offset, const ByteArray& data)
{
    int sw = select(handle);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_SELECT_FILE, sw);
    // The write length is taken from data, so the whole buffer is written starting at offset.
    sw = c_updateBinFile(handle, offset, static_cast<int>(data.length()), data);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_WRITE_FILE, sw);
    return 0;
}

}  // namespace p2
