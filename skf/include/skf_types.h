/* SPDX-License-Identifier: Apache-2.0 */
/* SKF interface: base types, packed structures, result codes and algorithm
 * identifiers of the GM/T 0016 programming interface as this library lays
 * them out (1-byte packing, 32-bit ULONG, pointer-sized handles). Plain C so
 * that C clients and skf.h can include it. */
#ifndef TOK_SKF_TYPES_H
#define TOK_SKF_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Base types ---------------------------------------------------------- */

typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint8_t BYTE;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
/* ULONG, UINT, DWORD and FLAGS are pinned to 32 bits through uint32_t rather than unsigned long.
   On LP64 platforms, where long is 64 bits, the packed structures therefore keep the sizes the
   layout checks below require. */
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t FLAGS;
typedef CHAR* LPSTR;
/* One byte; only the low byte of an argument counts, non-zero is true. */
typedef uint8_t BOOL;
/* Every handle kind is the same void pointer, so the compiler cannot tell a device handle from an
   application or container handle, and passing one where another is expected still compiles. */
typedef void* HANDLE;
typedef HANDLE DEVHANDLE;
typedef HANDLE HAPPLICATION;
typedef HANDLE HCONTAINER;

#ifndef TRUE
/* Defined only when no earlier header has defined it, so a definition that is already present is
   kept. */
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* ---- Sizes ---------------------------------------------------------------- */

#define MAX_RSA_MODULUS_LEN 256
/* These two are byte counts: 256 modulus bytes hold a key of up to 2048 bits, and 4 bytes hold the
   public exponent. */
#define MAX_RSA_EXPONENT_LEN 4
/* Unlike the RSA sizes these are bit counts; the structures divide them by 8, giving 64-byte
   coordinate and key arrays. */
#define ECC_MAX_XCOORDINATE_BITS_LEN 512
#define ECC_MAX_YCOORDINATE_BITS_LEN 512
#define ECC_MAX_MODULUS_BITS_LEN 512
/* Byte capacity of BLOCKCIPHERPARAM.IV; IVLen says how many of the 32 bytes are in use. */
#define MAX_IV_LEN 32

/* ---- Structures ------------------------------------------------------------ */

#pragma pack(push, 1)

typedef struct Struct_Version {
    BYTE major;
    BYTE minor;
} VERSION;

/* Packing to one byte matters here: AlgSymCap falls at offset 198, which is not a multiple of 4,
   so natural alignment would pad it to 200 and move every later field. */
typedef struct Struct_DEVINFO {
    VERSION Version;
    CHAR Manufacturer[64];
    CHAR Issuer[64];
    CHAR Label[32];
    CHAR SerialNumber[32];
    VERSION HWVersion;
    VERSION FirmwareVersion;
    ULONG AlgSymCap;
    ULONG AlgAsymCap;
    ULONG AlgHashCap;
    ULONG DevAuthAlgId;
    ULONG TotalSpace;
    ULONG FreeSpace;
    ULONG MaxECCBufferSize;
    ULONG MaxBufferSize;
    BYTE Reserved[64];
} DEVINFO, *PDEVINFO;

/* The modulus array is always 256 bytes whatever the key size; BitLen records the real length, so
   a 1024-bit key has BitLen 1024 and needs 128 of those bytes. */
typedef struct Struct_RSAPUBLICKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE Modulus[MAX_RSA_MODULUS_LEN];
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
} RSAPUBLICKEYBLOB, *PRSAPUBLICKEYBLOB;

typedef struct Struct_RSAPRIVATEKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE Modulus[MAX_RSA_MODULUS_LEN];
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
    BYTE PrivateExponent[MAX_RSA_MODULUS_LEN];
    /* Each CRT field is half the modulus capacity, 128 bytes, enough for the two 1024-bit primes
       of a 2048-bit key and their exponents and coefficient. */
    BYTE Prime1[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime2[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime1Exponent[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime2Exponent[MAX_RSA_MODULUS_LEN / 2];
    BYTE Coefficient[MAX_RSA_MODULUS_LEN / 2];
} RSAPRIVATEKEYBLOB, *PRSAPRIVATEKEYBLOB;

/* The 64-byte coordinates allow curves of up to 512 bits; BitLen gives the curve size actually
   used. */
typedef struct Struct_ECCPUBLICKEYBLOB {
    ULONG BitLen;
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
} ECCPUBLICKEYBLOB, *PECCPUBLICKEYBLOB;

typedef struct Struct_ECCPRIVATEKEYBLOB {
    ULONG BitLen;
    BYTE PrivateKey[ECC_MAX_MODULUS_BITS_LEN / 8];
} ECCPRIVATEKEYBLOB, *PECCPRIVATEKEYBLOB;

/* Cipher holds CipherLen bytes; the header before it is 164 bytes. */
typedef struct Struct_ECCCIPHERBLOB {
    /* Cipher is a one-byte trailing array, so a blob must be allocated as the 164-byte header plus
       CipherLen bytes; for CipherLen 16 that is 180 bytes, while sizeof gives only 165. */
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE YCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE HASH[32];
    ULONG CipherLen;
    BYTE Cipher[1];
} ECCCIPHERBLOB, *PECCCIPHERBLOB;

typedef struct Struct_ECCSIGNATUREBLOB {
    BYTE r[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE s[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
} ECCSIGNATUREBLOB, *PECCSIGNATUREBLOB;

/* ECCCipherBlob is the last member, so its Cipher bytes run past the end of this structure; a blob
   whose CipherLen is above 1 needs a buffer longer than sizeof(ENVELOPEDKEYBLOB). */
typedef struct SKF_ENVELOPEDKEYBLOB {
    ULONG Version;
    ULONG ulSymmAlgID;
    ULONG ulBits;
    BYTE cbEncryptedPriKey[64];
    ECCPUBLICKEYBLOB PubKey;
    ECCCIPHERBLOB ECCCipherBlob;
} ENVELOPEDKEYBLOB, *PENVELOPEDKEYBLOB;

/* SKF_EncryptInit and SKF_DecryptInit take this 44-byte structure by value, while SKF_MacInit
   takes a pointer to it. */
typedef struct Struct_BLOCKCIPHERPARAM {
    BYTE IV[MAX_IV_LEN];
    ULONG IVLen;
    ULONG PaddingType;
    ULONG FeedBitLen;
} BLOCKCIPHERPARAM, *PBLOCKCIPHERPARAM;

typedef struct Struct_FILEATTRIBUTE {
    CHAR FileName[32];
    ULONG FileSize;
    ULONG ReadRights;
    ULONG WriteRights;
} FILEATTRIBUTE, *PFILEATTRIBUTE;

#pragma pack(pop)

/* Bytes of an ECCCIPHERBLOB before its Cipher field. */
#define ECCCIPHERBLOB_HEADER_LEN 164

/* ---- Result codes ------------------------------------------------------------ */

#define SAR_OK 0x00000000
/* Every failure code shares the 0x0A000000 base and is numbered upward from 1, so only SAR_OK is
   zero. */
#define SAR_FAIL 0x0A000001
#define SAR_UNKNOWNERR 0x0A000002
#define SAR_NOTSUPPORTYETERR 0x0A000003
#define SAR_FILEERR 0x0A000004
#define SAR_INVALIDHANDLEERR 0x0A000005
#define SAR_INVALIDPARAMERR 0x0A000006
#define SAR_READFILEERR 0x0A000007
#define SAR_WRITEFILEERR 0x0A000008
#define SAR_NAMELENERR 0x0A000009
#define SAR_KEYUSAGEERR 0x0A00000A
#define SAR_MODULUSLENERR 0x0A00000B
#define SAR_NOTINITIALIZEERR 0x0A00000C
#define SAR_OBJERR 0x0A00000D
#define SAR_MEMORYERR 0x0A00000E
#define SAR_TIMEOUTERR 0x0A00000F
#define SAR_INDATALENERR 0x0A000010
#define SAR_INDATAERR 0x0A000011
#define SAR_GENRANDERR 0x0A000012
#define SAR_HASHOBJERR 0x0A000013
#define SAR_HASHERR 0x0A000014
#define SAR_GENRSAKEYERR 0x0A000015
#define SAR_RSAMODULUSLENERR 0x0A000016
#define SAR_CSPIMPRTPUBKEYERR 0x0A000017
#define SAR_RSAENCERR 0x0A000018
#define SAR_RSADECERR 0x0A000019
#define SAR_HASHNOTEQUALERR 0x0A00001A
#define SAR_KEYNOTFOUNTERR 0x0A00001B
#define SAR_CERTNOTFOUNTERR 0x0A00001C
#define SAR_NOTEXPORTERR 0x0A00001D
#define SAR_DECRYPTPADERR 0x0A00001E
#define SAR_MACLENERR 0x0A00001F
#define SAR_BUFFER_TOO_SMALL 0x0A000020
#define SAR_KEYINFOTYPEERR 0x0A000021
#define SAR_NOT_EVENTERR 0x0A000022
#define SAR_DEVICE_REMOVED 0x0A000023
#define SAR_PIN_INCORRECT 0x0A000024
#define SAR_PIN_LOCKED 0x0A000025
#define SAR_PIN_INVALID 0x0A000026
#define SAR_PIN_LEN_RANGE 0x0A000027
#define SAR_USER_ALREADY_LOGGED_IN 0x0A000028
#define SAR_USER_PIN_NOT_INITIALIZED 0x0A000029
#define SAR_USER_TYPE_INVALID 0x0A00002A
#define SAR_APPLICATION_NAME_INVALID 0x0A00002B
#define SAR_APPLICATION_EXISTS 0x0A00002C
#define SAR_USER_NOT_LOGGED_IN 0x0A00002D
#define SAR_APPLICATION_NOT_EXISTS 0x0A00002E
#define SAR_FILE_ALREADY_EXIST 0x0A00002F
#define SAR_NO_ROOM 0x0A000030
#define SAR_FILE_NOT_EXIST 0x0A000031
#define SAR_REACH_MAX_CONTAINER_COUNT 0x0A000032
/* Additions of this library. */
#define SAR_KEY_CANCELLED 0x0A000F01  /* refused on the token's own button */
#define SAR_USER_CANCELLED 0x0A000F02 /* cancelled in the pop-up program */

/* ---- Algorithm identifiers ------------------------------------------------------ */

#define SGD_SM1_ECB 0x00000101
#define SGD_SM1_CBC 0x00000102
#define SGD_SM1_CFB 0x00000104
#define SGD_SM1_OFB 0x00000108
#define SGD_SM1_MAC 0x00000110
#define SGD_SSF33_ECB 0x00000201
#define SGD_SSF33_CBC 0x00000202
#define SGD_SSF33_CFB 0x00000204
#define SGD_SSF33_OFB 0x00000208
#define SGD_SSF33_MAC 0x00000210
#define SGD_SMS4_ECB 0x00000401
#define SGD_SMS4_CBC 0x00000402
#define SGD_SMS4_CFB 0x00000404
#define SGD_SMS4_OFB 0x00000408
#define SGD_SMS4_MAC 0x00000410

/* The three SM2 identifiers share 0x00020000 and differ in one bit each for signature, key
   exchange and encryption. */
#define SGD_RSA 0x00010000
#define SGD_SM2_1 0x00020100 /* signature */
#define SGD_SM2_2 0x00020200 /* key exchange */
#define SGD_SM2_3 0x00020400 /* encryption */

/* Each hash identifier is a single bit, and the digest-session identifiers below continue the
   sequence with 0x08, 0x10 and 0x20. */
#define SGD_SM3 0x00000001
#define SGD_SHA1 0x00000002
#define SGD_SHA256 0x00000004
/* This library's own identifier for MD5 in SKF_RSASignDataEx. */
#define SGD_MD5_SIGN_EX 0x00000005

/* Digest-session identifiers of SKF_DigestInit beyond SM3/SHA-1/SHA-256. */
#define SGD_SHA384_DIGEST 0x00000008
/* SGD_MD5_SIGN_EX (5) and SGD_MD5_DIGEST (0x20) are separate values, so the MD5 identifier of
   SKF_RSASignDataEx cannot be passed to SKF_DigestInit, nor the reverse. */
#define SGD_SHA512_DIGEST 0x00000010
#define SGD_MD5_DIGEST 0x00000020

/* ---- Layout checks ------------------------------------------------------------------- */

#ifdef __cplusplus
#define TOK_SKF_STATIC_ASSERT static_assert
#else
/* C11 spells the keyword _Static_assert, and C++ spells it static_assert; the macro lets one set
   of checks serve both languages. */
#define TOK_SKF_STATIC_ASSERT _Static_assert
#endif
#include <stddef.h>

/* These checks stop the build whenever a type or structure drifts from the byte layout the
   interface relies on. */
TOK_SKF_STATIC_ASSERT(sizeof(ULONG) == 4 && sizeof(DWORD) == 4, "32-bit ULONG/DWORD");
TOK_SKF_STATIC_ASSERT(sizeof(BYTE) == 1 && sizeof(BOOL) == 1, "one-byte BYTE/BOOL");
TOK_SKF_STATIC_ASSERT(sizeof(HANDLE) == sizeof(void*), "pointer-sized handles");
/* 294 = 2 (Version) + 64 + 64 + 32 + 32 + 2 + 2 + eight 4-byte ULONGs (32) + 64 Reserved bytes. */
TOK_SKF_STATIC_ASSERT(sizeof(DEVINFO) == 294, "DEVINFO size");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, Manufacturer) == 2, "DEVINFO.Manufacturer");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, Issuer) == 66, "DEVINFO.Issuer");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, Label) == 130, "DEVINFO.Label");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, SerialNumber) == 162, "DEVINFO.SerialNumber");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, HWVersion) == 194, "DEVINFO.HWVersion");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, FirmwareVersion) == 196, "DEVINFO.FirmwareVersion");
/* This check only holds under 1-byte packing; natural alignment would put AlgSymCap at 200. */
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, AlgSymCap) == 198, "DEVINFO.AlgSymCap");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, FreeSpace) == 218, "DEVINFO.FreeSpace");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, MaxBufferSize) == 226, "DEVINFO.MaxBufferSize");
TOK_SKF_STATIC_ASSERT(offsetof(DEVINFO, Reserved) == 230, "DEVINFO.Reserved");
/* 268 = AlgID 4 + BitLen 4 + Modulus 256 + PublicExponent 4. */
TOK_SKF_STATIC_ASSERT(sizeof(RSAPUBLICKEYBLOB) == 268, "RSAPUBLICKEYBLOB size");
TOK_SKF_STATIC_ASSERT(offsetof(RSAPUBLICKEYBLOB, Modulus) == 8, "RSAPUBLICKEYBLOB.Modulus");
TOK_SKF_STATIC_ASSERT(offsetof(RSAPUBLICKEYBLOB, PublicExponent) == 264,
                      "RSAPUBLICKEYBLOB.PublicExponent");
/* 1164 = the 268-byte public part + PrivateExponent 256 + five 128-byte CRT fields (640). */
TOK_SKF_STATIC_ASSERT(sizeof(RSAPRIVATEKEYBLOB) == 1164, "RSAPRIVATEKEYBLOB size");
TOK_SKF_STATIC_ASSERT(offsetof(RSAPRIVATEKEYBLOB, PrivateExponent) == 268,
                      "RSAPRIVATEKEYBLOB.PrivateExponent");
TOK_SKF_STATIC_ASSERT(offsetof(RSAPRIVATEKEYBLOB, Prime1) == 524, "RSAPRIVATEKEYBLOB.Prime1");
/* 1036 = Prime1 at 524 plus four 128-byte fields before Coefficient. */
TOK_SKF_STATIC_ASSERT(offsetof(RSAPRIVATEKEYBLOB, Coefficient) == 1036,
                      "RSAPRIVATEKEYBLOB.Coefficient");
/* 132 = BitLen 4 + two 64-byte coordinates, with Y starting at 4 + 64 = 68. */
TOK_SKF_STATIC_ASSERT(sizeof(ECCPUBLICKEYBLOB) == 132, "ECCPUBLICKEYBLOB size");
TOK_SKF_STATIC_ASSERT(offsetof(ECCPUBLICKEYBLOB, YCoordinate) == 68, "ECCPUBLICKEYBLOB.Y");
/* 68 = BitLen 4 + PrivateKey 64. */
TOK_SKF_STATIC_ASSERT(sizeof(ECCPRIVATEKEYBLOB) == 68, "ECCPRIVATEKEYBLOB size");
TOK_SKF_STATIC_ASSERT(offsetof(ECCCIPHERBLOB, HASH) == 128, "ECCCIPHERBLOB.HASH");
TOK_SKF_STATIC_ASSERT(offsetof(ECCCIPHERBLOB, CipherLen) == 160, "ECCCIPHERBLOB.CipherLen");
/* The header is 64 + 64 coordinate bytes + HASH 32 + CipherLen 4 = 164. */
TOK_SKF_STATIC_ASSERT(offsetof(ECCCIPHERBLOB, Cipher) == ECCCIPHERBLOB_HEADER_LEN,
                      "ECCCIPHERBLOB header");
/* 165 counts the single declared Cipher byte on top of the 164-byte header. */
TOK_SKF_STATIC_ASSERT(sizeof(ECCCIPHERBLOB) == 165, "ECCCIPHERBLOB size");
TOK_SKF_STATIC_ASSERT(sizeof(ECCSIGNATUREBLOB) == 128, "ECCSIGNATUREBLOB size");
/* 76 = Version, ulSymmAlgID and ulBits (12) + cbEncryptedPriKey 64. */
TOK_SKF_STATIC_ASSERT(offsetof(ENVELOPEDKEYBLOB, PubKey) == 76, "ENVELOPEDKEYBLOB.PubKey");
/* 208 = 76 + the 132-byte ECCPUBLICKEYBLOB. */
TOK_SKF_STATIC_ASSERT(offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) == 208,
                      "ENVELOPEDKEYBLOB.ECCCipherBlob");
/* 44 = IV 32 + IVLen, PaddingType and FeedBitLen at 4 bytes each. */
TOK_SKF_STATIC_ASSERT(sizeof(BLOCKCIPHERPARAM) == 44, "BLOCKCIPHERPARAM size");
/* 44 = FileName 32 + three 4-byte ULONGs. */
TOK_SKF_STATIC_ASSERT(sizeof(FILEATTRIBUTE) == 44, "FILEATTRIBUTE size");

#ifdef __cplusplus
}
#endif

#endif /* TOK_SKF_TYPES_H */
