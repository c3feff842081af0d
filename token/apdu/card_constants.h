// SPDX-License-Identifier: Apache-2.0
// Card layer: status words the token answers and the sizes the card command
// interface works in.
#pragma once

namespace tok {

constexpr int LITVAL_RTN_OK = 0x9000;
constexpr int LITVAL_OS_MIN = 0;
constexpr int LITVAL_OS_MAX = 0x7FFF;
constexpr int LITVAL_COM_LARGE = 196;  ///< bytes per read piece
constexpr int LITVAL_COM_256 = 256;    ///< bytes per write piece
constexpr int LITVAL_COM_16 = 16;      ///< bytes per GET CHALLENGE
constexpr int MAX_PACK = 240;          ///< bytes per symmetric cipher piece
constexpr int MAX_TRADE_PACK = 256;    ///< bytes per screen-confirmation piece
constexpr int ASYM_RSA_1024 = 128;
constexpr int ASYM_RSA_2048 = 256;
constexpr int ERROR_FO_PARAM = 0x201;  ///< bad file offset or length (never sent)
constexpr int ERROR_SO_PARAM = 0x301;  ///< bad PIN type or random length (never sent)

// Status words told apart; every other one is passed up unchanged.
constexpr int SW_MORE_DATA = 0x6100;               ///< 61xx: xx bytes wait for GET RESPONSE
constexpr int SW_PIN_RETRY = 0x63C0;               ///< 63Cx: wrong PIN, x tries left
constexpr int SW_PIN_BLOCKED = 0x6983;
constexpr int SW_CONDITIONS_NOT_SATISFIED = 0x6985;
constexpr int SW_KEY_STATUS_6987 = 0x6987;
constexpr int SW_PIN_WRONG = 0x6988;
constexpr int SW_DEFAULT_PIN = 0x6A86;
constexpr int SW_KEY_CANCEL = 0x6A87;             ///< the user refused on the token
constexpr int SW_KEY_STATUS_6A88 = 0x6A88;
constexpr int SW_NO_CHANNEL = 0x6D00;
constexpr int SW_WAIT_BUTTON = 0x6F00;            ///< the token waits for its button

}  // namespace tok
