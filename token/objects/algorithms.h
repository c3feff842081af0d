// SPDX-License-Identifier: Apache-2.0
// Token layer: object kinds and states, the internal algorithm types spoken
// by the T_* interface, and the token's one-byte algorithm identifiers.
#pragma once

namespace tok {

constexpr int OBJECT_TYPE_UNDEFINED = 0;
constexpr int OBJECT_TYPE_AUTH = 1;
constexpr int OBJECT_TYPE_SYMM = 2;
constexpr int OBJECT_TYPE_ASYMM = 3;
constexpr int OBJECT_TYPE_HASH = 4;
constexpr int OBJECT_TYPE_COUNT = 5;

constexpr unsigned char STATE_UNDEFINE = 0;
constexpr unsigned char STATE_IDLE = 1;          ///< slot free
constexpr unsigned char STATE_GEN_KEYPAIR = 2;   ///< key pair generated or imported
constexpr unsigned char STATE_WRITE_CERT = 3;    ///< certificate written

// Internal algorithm types.
constexpr int ALGOTYPE_RSA1024 = 16;
constexpr int ALGOTYPE_RSA2048 = 17;
constexpr int ALGOTYPE_SM2 = 18;  ///< 19 and 20 are SM2 too
constexpr int ALGOTYPE_DES = 32;
constexpr int ALGOTYPE_DES2 = 33;
constexpr int ALGOTYPE_DES3 = 34;
constexpr int ALGOTYPE_AES_128 = 35;
constexpr int ALGOTYPE_AES_192 = 36;
constexpr int ALGOTYPE_AES_256 = 37;
constexpr int ALGOTYPE_SM1 = 38;
constexpr int ALGOTYPE_SSF33 = 39;
constexpr int ALGOTYPE_SM4 = 40;  ///< 41 is SM4 too
constexpr int ALGOTYPE_MD5 = 48;
constexpr int ALGOTYPE_SHA1 = 49;
constexpr int ALGOTYPE_SHA256 = 50;
constexpr int ALGOTYPE_SHA384 = 51;
constexpr int ALGOTYPE_SHA512 = 52;
constexpr int ALGOTYPE_WEXHASH = 53;
constexpr int ALGOTYPE_SM3 = 54;
constexpr int ALGOTYPE_SHAMD5 = 55;

// The token's algorithm identifiers (its own numbering, not a sequence).
constexpr unsigned char ALGO_RSA1024 = 0xD1;
constexpr unsigned char ALGO_RSA2048 = 0xD2;
constexpr unsigned char ALGO_SM2 = 0xD3;
constexpr unsigned char ALGO_DES = 0x01;
constexpr unsigned char ALGO_DES2 = 0x02;
constexpr unsigned char ALGO_DES3 = 0x03;
constexpr unsigned char ALGO_AES_128 = 0x04;
constexpr unsigned char ALGO_AES_192 = 0x05;
constexpr unsigned char ALGO_AES_256 = 0x06;
constexpr unsigned char ALGO_SM1 = 0x21;
constexpr unsigned char ALGO_SSF33 = 0x22;
constexpr unsigned char ALGO_SM4 = 0x23;
constexpr unsigned char ALGO_MD5 = 0xE0;
constexpr unsigned char ALGO_SHA1 = 0xE1;
constexpr unsigned char ALGO_SHA256 = 0xE2;
constexpr unsigned char ALGO_SHA384 = 0xE4;
constexpr unsigned char ALGO_SHA512 = 0xE3;
constexpr unsigned char ALGO_WEXHASH = 0xE5;
constexpr unsigned char ALGO_SHAMD5 = 0xE6;
constexpr unsigned char ALGO_SM3 = 0xE7;

struct AlgoPair {
    int type;
    unsigned char cardId;
};

/// Internal type -> card id, in ascending internal type: the first entry of a
/// card id is its canonical internal type (18 for SM2, 40 for SM4).
constexpr AlgoPair kAlgoMap[] = {
    {ALGOTYPE_RSA1024, ALGO_RSA1024}, {ALGOTYPE_RSA2048, ALGO_RSA2048},
    {18, ALGO_SM2},                   {19, ALGO_SM2},
    {20, ALGO_SM2},                   {ALGOTYPE_DES, ALGO_DES},
    {ALGOTYPE_DES2, ALGO_DES2},       {ALGOTYPE_DES3, ALGO_DES3},
    {ALGOTYPE_AES_128, ALGO_AES_128}, {ALGOTYPE_AES_192, ALGO_AES_192},
    {ALGOTYPE_AES_256, ALGO_AES_256}, {ALGOTYPE_SM1, ALGO_SM1},
    {ALGOTYPE_SSF33, ALGO_SSF33},     {40, ALGO_SM4},
    {41, ALGO_SM4},                   {ALGOTYPE_MD5, ALGO_MD5},
    {ALGOTYPE_SHA1, ALGO_SHA1},       {ALGOTYPE_SHA256, ALGO_SHA256},
    {ALGOTYPE_SHA384, ALGO_SHA384},   {ALGOTYPE_SHA512, ALGO_SHA512},
    {ALGOTYPE_WEXHASH, ALGO_WEXHASH}, {ALGOTYPE_SM3, ALGO_SM3},
    {ALGOTYPE_SHAMD5, ALGO_SHAMD5},
};

}  // namespace tok
