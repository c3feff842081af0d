// SPDX-License-Identifier: Apache-2.0
// Token layer: the result codes every token operation returns in a UKeyError.
// Front ends translate them into their own interface's codes.
#pragma once

namespace tok {

constexpr int E_T_SUCCESS = 0;
/// The card answered 6F00 and waits for the user to press the token's button.
constexpr int E_T_PENDING = 1;
constexpr int E_T_FAIL = -1;

constexpr int E_T_INVALID_PARAM = 0x8001;
constexpr int E_T_INVALID_HANDLE = 0x8002;
constexpr int E_T_OBJECT_ERROR = 0x8003;
constexpr int E_T_NOT_SUPPORT = 0x8004;
constexpr int E_T_CONNECT_DEVICE = 0x8005;
constexpr int E_T_DISCONNECT_DEVICE = 0x8006;
constexpr int E_T_GET_DEVICE_INFO = 0x8007;
constexpr int E_T_GET_SOID_STATE = 0x8008;
constexpr int E_T_GET_CONTAINER_INFO = 0x8009;
constexpr int E_T_GET_TOKEN_NAME = 0x800A;
constexpr int E_T_GET_RANDOM = 0x800B;
constexpr int E_T_CREATE_OBJECT = 0x800C;
constexpr int E_T_ATTRIBUTE_FILE = 0x800D;
constexpr int E_T_RESET_OBJECT = 0x800F;
constexpr int E_T_WRITE_CERT = 0x8010;
constexpr int E_T_NO_CERT = 0x8012;
constexpr int E_T_GEN_KEYPAIR = 0x8013;
constexpr int E_T_PRIVATE_KEY_OP = 0x8014;
constexpr int E_T_PUBLIC_KEY_OP = 0x8015;
constexpr int E_T_LCD_SIGN = 0x8016;
constexpr int E_T_NO_FREE_CONTAINER = 0x801B;
constexpr int E_T_WRITE_FILE = 0x801C;
constexpr int E_T_READ_FILE = 0x801D;
constexpr int E_T_SELECT_FILE = 0x801E;
constexpr int E_T_READ_PUBLIC_KEY = 0x8021;
constexpr int E_T_GEN_PKCS10 = 0x8024;
constexpr int E_T_POPUP_IO = 0x8100;
constexpr int E_T_USER_CANCEL = 0x8101;
constexpr int E_T_KEY_CANCEL = 0x8102;
constexpr int E_T_PIN_INCORRECT = 0x8103;
constexpr int E_T_KEY_STATUS_6987 = 0x8104;
constexpr int E_T_PIN_LOCKED = 0x8105;
constexpr int E_T_DEFAULT_PIN = 0x8106;
constexpr int E_T_KEY_STATUS_6A88 = 0x8107;
constexpr int E_T_DEVICE_LAYER = 0x8108;
constexpr int E_T_CONDITIONS_NOT_SATISFIED = 0x8109;
constexpr int E_T_NO_SOID_TABLE = 0x8200;
constexpr int E_T_NO_IDLE_OBJECT = 0x8201;
constexpr int E_T_POPUP_REPLY = 0x8203;
constexpr int E_T_BUFFER_TOO_SMALL = 0x8204;

/// Every code above, so that the front ends' translation tables can be
/// checked for completeness.
constexpr int kAllTokenResults[] = {
    E_T_SUCCESS, E_T_PENDING, E_T_FAIL,
    E_T_INVALID_PARAM, E_T_INVALID_HANDLE, E_T_OBJECT_ERROR, E_T_NOT_SUPPORT,
    E_T_CONNECT_DEVICE, E_T_DISCONNECT_DEVICE, E_T_GET_DEVICE_INFO, E_T_GET_SOID_STATE,
    E_T_GET_CONTAINER_INFO, E_T_GET_TOKEN_NAME, E_T_GET_RANDOM, E_T_CREATE_OBJECT,
    E_T_ATTRIBUTE_FILE, E_T_RESET_OBJECT, E_T_WRITE_CERT, E_T_NO_CERT, E_T_GEN_KEYPAIR,
    E_T_PRIVATE_KEY_OP, E_T_PUBLIC_KEY_OP, E_T_LCD_SIGN, E_T_NO_FREE_CONTAINER,
    E_T_WRITE_FILE, E_T_READ_FILE, E_T_SELECT_FILE, E_T_READ_PUBLIC_KEY, E_T_GEN_PKCS10,
    E_T_POPUP_IO, E_T_USER_CANCEL, E_T_KEY_CANCEL, E_T_PIN_INCORRECT, E_T_KEY_STATUS_6987,
    E_T_PIN_LOCKED, E_T_DEFAULT_PIN, E_T_KEY_STATUS_6A88, E_T_DEVICE_LAYER,
    E_T_CONDITIONS_NOT_SATISFIED, E_T_NO_SOID_TABLE, E_T_NO_IDLE_OBJECT, E_T_POPUP_REPLY,
    E_T_BUFFER_TOO_SMALL,
};

}  // namespace tok
