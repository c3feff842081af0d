// SPDX-License-Identifier: Apache-2.0
// Utility layer, pop-up channel: the records both ends exchange (the token
// library and the manager tool on one side, tokprompt on the other): window
// types, notice kinds, message codes, statuses, record sizes and FIFO names.
// Plain data, no dependencies; shared with the pop-up program.
#pragma once

#include <cstdint>

namespace popup {

/// Window types: first byte of every request.
enum WndType : std::uint8_t {
    WND_VERIFY_PIN = 113,
    WND_CHANGE_PIN = 114,
    WND_INIT_PIN = 115,
    WND_PIN_NOTICE = 116,
    WND_VERIFY_PIN_ALT = 117,
    WND_MESSAGE = 118,
    WND_SCREEN_CONFIRM = 119,
    WND_CLOSE = 0xA3,
};

/// subCode of WND_PIN_NOTICE.
constexpr std::uint32_t NOTICE_TRIES_LEFT = 0;
constexpr std::uint32_t NOTICE_CHANGE_PIN = 1;

/// subCode of WND_MESSAGE: the low byte is the message, the bits of
/// MSG_CANCEL_BUTTON add a Cancel button to the box.
constexpr std::uint32_t MSG_NO_KEY = 1;
constexpr std::uint32_t MSG_CHANGE_FAILED = 2;
constexpr std::uint32_t MSG_CHANGE_OK = 3;
constexpr std::uint32_t MSG_TIMEOUT = 4;
constexpr std::uint32_t MSG_CANCELLED = 5;
constexpr std::uint32_t MSG_SET_OK = 6;
constexpr std::uint32_t MSG_PIN_LENGTH = 7;
constexpr std::uint32_t MSG_RETRIES_LEFT = 0xE1;
constexpr std::uint32_t MSG_DEFAULT_PIN = 0xE2;
constexpr std::uint32_t MSG_FREE_TEXT = 0xE3;
constexpr std::uint32_t MSG_CANCEL_BUTTON = 0xFF00;

/// Reply status, first byte of every reply.
constexpr std::uint8_t POP_STATUS_OK = 0;
constexpr std::uint8_t POP_STATUS_ERROR = 1;   ///< no PIN transport block could be made
constexpr std::uint8_t POP_STATUS_CANCEL = 2;  ///< the user cancelled

// Request record tagPopMsgStruct: wndType (1), subCode (4, LE), param (4,
// LE), payload (the 144-byte PIN protection block, a NUL-terminated text for
// MSG_FREE_TEXT, one zero byte otherwise).
constexpr unsigned int REQ_OFF_SUBCODE = 1;
constexpr unsigned int REQ_OFF_PARAM = 5;
constexpr unsigned int REQ_OFF_PAYLOAD = 9;
constexpr unsigned int PROTECT_BLOCK_LENGTH = 144;  ///< nonce (16) || modulus (128, LE)
constexpr unsigned int PIN_REQUEST_LENGTH = REQ_OFF_PAYLOAD + PROTECT_BLOCK_LENGTH;  // 153
constexpr unsigned int SHORT_REQUEST_LENGTH = REQ_OFF_PAYLOAD + 1;                   // 10

// Reply record tagPopReplyStruct: status (1), firstLen (4, LE), secondLen
// (4, LE), then each PIN transport block as a length byte and the block.
constexpr unsigned int REP_OFF_FIRSTLEN = 1;
constexpr unsigned int REP_OFF_SECONDLEN = 5;
constexpr unsigned int REP_OFF_FIRST_LENBYTE = 9;
constexpr unsigned int REP_OFF_FIRST_BLOCK = 10;
constexpr unsigned int REP_OFF_SECOND_LENBYTE = 138;
constexpr unsigned int REP_OFF_SECOND_BLOCK = 139;
constexpr unsigned int TRANSPORT_BLOCK_LENGTH = 128;
constexpr unsigned int STATUS_REPLY_LENGTH = 10;
constexpr unsigned int PIN_REPLY_LENGTH = 138;
constexpr unsigned int CHANGE_REPLY_LENGTH = 268;

/// Reply capacities of the requester: a change reply may be up to 1024
/// plain bytes, every other reply up to 256.
constexpr int REPLY_CAPACITY = 256;
constexpr int CHANGE_REPLY_CAPACITY = 1024;

/// Cipher buffers on both sides: a plain message holds at most 4095 bytes.
constexpr int CIPHER_BUFFER_SIZE = 4096;
constexpr int MAX_PLAIN_LENGTH = CIPHER_BUFFER_SIZE - 1;

/// FIFO names inside the per-user channel directory (popup_paths.h).
constexpr char REQUEST_FIFO_NAME[] = "vorn_pelta_fifow";  ///< requester -> tokprompt
constexpr char REPLY_FIFO_NAME[] = "vorn_pelta_fifor";    ///< tokprompt -> requester
/// Lock file taken by each exchange (and from a notice to its close).
constexpr char EXCHANGE_LOCK_NAME[] = "vorn_pelta_exchange.lock";
/// Name of the pop-up program in the installation directory.
constexpr char PROGRAM_NAME[] = "tokprompt";

/// Little-endian 32-bit field access on a record.
inline void putLe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint32_t getLe32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace popup
