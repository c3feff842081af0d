// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface: transparent files of the token, read
// and written in the piece sizes the card accepts, and card random bytes.
#include "token/apdu/cmd_builders.h"
#include "token/card/c_card.h"
#include "token/card/c_send.h"
#include "token/pin/auxiliary.h"

using tok::ERROR_FO_PARAM;
using tok::LITVAL_RTN_OK;

namespace {

// Offsets are 15-bit; a transfer may not run past the last addressable byte.
bool rangeOk(int offset, int n)
{
    // offset + n may reach LITVAL_OS_MAX + 1, so a transfer can end exactly on the last
    // addressable byte. n == 0 passes at any valid offset.
    return offset >= tok::LITVAL_OS_MIN && offset <= tok::LITVAL_OS_MAX && n >= 0 &&
           offset + n <= tok::LITVAL_OS_MAX + 1;
}

// The answer is appended only on success, so a caller that reads several pieces gets them in
// order. After a failed piece, out still holds the pieces read before it.
int readPiece(const DeviceHandle& h, int offset, int n, ByteArray& out)
{
    ByteArray apdu, answer;
    // The narrowing casts rely on the callers having passed offset and n through rangeOk first.
    cmdReadBinary(apdu, static_cast<unsigned short>(offset), static_cast<unsigned int>(n));
    const int sw = tok::card::send(h, apdu, answer, ERROR_FO_PARAM);
    if (sw == LITVAL_RTN_OK) out.append(answer);
    return sw;
}

int writePiece(const DeviceHandle& h, int offset, const ByteArray& piece)
{
    ByteArray apdu;
    cmdWriteBinary(apdu, static_cast<unsigned short>(offset), piece.length(), piece);
    return tok::card::send(h, apdu, ERROR_FO_PARAM);
}

}  // namespace

// The two fid bytes form a big-endian file id: {0x12, 0x34} selects 0x1234. Any other length is
// refused before anything is sent.
int c_selectFile(const DeviceHandle& handle, const ByteArray& fid)
{
    if (fid.length() != 2) return ERROR_FO_PARAM;
    ByteArray apdu;
    cmdFileSelect(apdu, static_cast<unsigned short>((fid[0] << 8) | fid[1]));
    return tok::card::send(handle, apdu, ERROR_FO_PARAM);
}

int c_readBinFile(const DeviceHandle& handle, int offset, int n, ByteArray& out)
{
    if (!rangeOk(offset, n)) return ERROR_FO_PARAM;
    // out is emptied once, and the pieces are then appended to it. A failure part way returns that
    // status word with the earlier pieces still in out.
    out.clear();
    if (n == 0) return LITVAL_RTN_OK;
    int count = 0, rest = 0;
    randomBlock(n, count, rest);
    // With no full piece counted, all n bytes go in one command, whatever rest holds.
    if (count == 0) return readPiece(handle, offset, n, out);
    int sw = LITVAL_RTN_OK;
    // Each full piece is LITVAL_COM_LARGE bytes at the next offset, and the loop stops at the
    // first status other than OK. With count 2 and rest 10, the reads start at offset, offset+L
    // and offset+2L, and the last one is 10 bytes long.
    for (int i = 0; i < count && sw == LITVAL_RTN_OK; ++i) {
        sw = readPiece(handle, offset + i * tok::LITVAL_COM_LARGE, tok::LITVAL_COM_LARGE, out);
    }
    if (sw == LITVAL_RTN_OK && rest > 0) {
        sw = readPiece(handle, offset + count * tok::LITVAL_COM_LARGE, rest, out);
    }
    return sw;
}

int c_updateBinFile(const DeviceHandle& handle, int offset, int n, const ByteArray& data)
{
    // Negative n is already refused by rangeOk, so the cast only compares a count that is zero or
    // more with the data length.
    if (!rangeOk(offset, n) || static_cast<unsigned int>(n) != data.length()) {
        return ERROR_FO_PARAM;
    }
    if (n == 0) return LITVAL_RTN_OK;
    int count = 0, rest = 0;
    // Writes are cut into LITVAL_COM_256 pieces, not the read size. The same size indexes both the
    // data and the file offset, so byte i of data lands at offset + i.
    writeFileBlock(n, count, rest);
    if (count == 0) return writePiece(handle, offset, data);
    const unsigned int size = tok::LITVAL_COM_256;
    int sw = LITVAL_RTN_OK;
    for (int i = 0; i < count && sw == LITVAL_RTN_OK; ++i) {
        sw = writePiece(handle, offset + i * tok::LITVAL_COM_256, data.sub(unsigned(i) * size, size));
    }
    if (sw == LITVAL_RTN_OK && rest > 0) {
        // Because n equals the data length, the last rest bytes are exactly the bytes that follow
        // the count full pieces.
        sw = writePiece(handle, offset + count * tok::LITVAL_COM_256,
                        data.right(static_cast<unsigned int>(rest)));
    }
    return sw;
}

int c_getRandom(const DeviceHandle& handle, int n, ByteArray& out)
{
    if (n < 0) return tok::ERROR_SO_PARAM;
    out.clear();
    if (n == 0) return 0;
    const int piece = tok::LITVAL_COM_16;
    ByteArray apdu, answer;
    // The same fixed-size request is sent again for each piece. With a piece of P bytes and n = P
    // + 4, the second answer adds only its first 4 bytes.
    cmdGetRandom(apdu, piece);
    for (int got = 0; got < n;) {
        const int sw = tok::card::send(handle, apdu, answer, tok::ERROR_SO_PARAM);
        // An answer of the wrong length gives -1 and empties out, so the caller never gets partial
        // random data.
        if (sw != LITVAL_RTN_OK || answer.length() != static_cast<unsigned int>(piece)) {
            out.clear();
            return sw != LITVAL_RTN_OK ? sw : -1;
        }
        const int take = n - got < piece ? n - got : piece;
        out.append(answer.left(static_cast<unsigned int>(take)));
        got += take;
    }
    return LITVAL_RTN_OK;
}
