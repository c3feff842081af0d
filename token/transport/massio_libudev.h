// SPDX-License-Identifier: Apache-2.0
// Token layer, lowest level: finds the tokens among the kernel's SCSI generic
// devices (libudev) and moves one APDU and one answer per exchange through the
// two vendor SCSI commands (SG_IO). Knows nothing of APDUs or the channel;
// the layer above holds the connection as an opaque handle.
#pragma once

/// Lists the device nodes of the tokens present: each path followed by a NUL,
/// the list ended by one more NUL. In: *len = capacity of list. Out: *count =
/// tokens listed, *len = bytes used (final NUL not counted). An entry that
/// would not fit is skipped and not counted. Returns 0, or -1 for a null
/// buffer or a capacity below 1.
int tk_mass_enumdevice(char* list, int* len, int* count);

/// Opens a token's device node; on success *handle is the connection.
/// Returns 0, or -1 when the node cannot be opened.
int tk_mass_connect(const char* path, void** handle);

/// One exchange: the APDU goes out, then the answer is read into answer
/// (capacity *answerLen; on success *answerLen = bytes received). Returns 0,
/// -1 when the send failed (no read is tried), -2 when the read failed.
int tk_mass_sendcmd(void* handle, const unsigned char* apdu, unsigned apduLen,
                    unsigned char* answer, unsigned* answerLen);

/// Closes the connection; returns 0.
int tk_mass_disconnect(void* handle);

/// First four characters of text as a 16-bit hexadecimal number (stops at the
/// end of the text; characters that are no hex digit count as 0).
unsigned short atoiHex(const char* text);
/// 0..15 for a hexadecimal digit, 0 for any other character.
int charTohex(char c);
