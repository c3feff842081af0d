// SPDX-License-Identifier: Apache-2.0
// Utility layer: hexadecimal text routines. Every routine that writes is
// told the room it has; text is read only up to its terminating zero.
#pragma once

class StringOp {
public:
    /// Decodes whole pairs of hex digits (either case) into out. The number
    /// of bytes written, or -1 for a character that is not a hex digit or
    /// when out cannot hold the result.
    static int str2byte(const char* text, char* out, unsigned int outLen);
    /// Upper-case hex ("%02X" per byte), zero-terminated, into out of outLen
    /// bytes. The number of characters written, or -1 when out is too small.
    static int byte2str(const char* bytes, unsigned short n, char* out, int outLen);
    /// The same with the bytes taken last first.
    static int byte2str_reverse(const char* bytes, unsigned short n, char* out, int outLen);
    /// The byte given by the i-th pair of digits (1-based); 0 when the text
    /// has no such pair.
    static unsigned char getbyte(const char* text, unsigned short i);
    /// Same as getbyte; kept for callers of the older name.
    static unsigned char getbyte2(const char* text, unsigned short i);
    /// True for an even-length text made only of 0-9, A-F, a-f.
    static bool checkhexstr(const char* text);
    /// out receives the n bytes of in in reverse order.
    static void byte_reverse(const unsigned char* in, unsigned short n, unsigned char* out);
    static void getstr(char*, unsigned char) {}
};
