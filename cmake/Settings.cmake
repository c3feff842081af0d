# Values a deployment may change. They reach the code only through the
# generated header tok_settings.h (see cmake/tok_settings.h.in).

set(TOK_INSTALL_DIR "/opt/apps/vorn-pelta-native" CACHE STRING
    "Installation directory; the pop-up program is started from here")
set(TOK_LOCK_PATH "/tmp/vorn_shared_PELTA_mutex" CACHE STRING
    "Token lock file shared by every process that drives tokens")
set(TOK_FIFO_KEY_HEX "9e1f27a0c58b64d2e0b9f3167ac52d8b" CACHE STRING
    "SM4 key of the pop-up channel, 32 hex digits")
set(TOK_POPUP_DIR_NAME "vorn_pelta" CACHE STRING
    "Per-user directory of the pop-up channel (under $XDG_RUNTIME_DIR, else /tmp with the uid appended)")
set(TOK_POPUP_LOCK_NAME "tokprompt.lock" CACHE STRING
    "File in the pop-up channel directory that the running pop-up program holds locked")
set(TOK_ADMIN_LOCK_NAME "tokenadmin.lock" CACHE STRING
    "File in the pop-up channel directory that the running manager tool keeps locked")
set(TOK_ADMIN_REFRESH_NAME "vorn-pelta-refresh" CACHE STRING
    "File in the pop-up channel directory by which a second start of the manager tool asks the first to show itself")
set(TOK_POPUP_OPEN_WAIT_MS "8000" CACHE STRING
    "Longest wait, in milliseconds, for the pop-up program to open the request FIFO")
set(TOK_LANGUAGE_FILE "/usr/local/vorn/orla/TkLanguageConf" CACHE STRING
    "File naming the pop-up program's language (for example en_US); missing: Chinese")
set(TOK_CHANNEL_KEY "" CACHE STRING
    "Fixed device-channel key, 16 ASCII decimal digits, for tokens that need one; empty: a fresh random key per connection")
set(TOK_DEFAULT_USER_PIN "60917253" CACHE STRING
    "User PIN a token carries from the factory")
set(TOK_SIBLING_POPUP_NAME "vorn_wex_pop_p11" CACHE STRING
    "Process name of another vendor's pop-up program that the PKCS#11 library stops when it is unloaded")
set(TOK_VENDOR_ID "0x3A59" CACHE STRING "USB vendor identifier of the tokens")
set(TOK_PRODUCT_ID_1 "0x0101" CACHE STRING "First USB product identifier")
set(TOK_PRODUCT_ID_2 "0x0102" CACHE STRING "Second USB product identifier")
set(TOK_PRODUCT_ID_3 "0x0103" CACHE STRING "Third USB product identifier")
set(TOK_ROOT_MODULUS_HEX
    "a65fef7d98b049cca439858662b3bfc39ca07ce439951a9b59aa862d724c8ba4c97e9a2227b9332035e5983e41b5c51409be92677c4c9de2baa1b8853bda77b69da3cff0732a21defa444dedd05e42c82b0565930d143a5559ac6342e4634cad766f9304908f864c848c18b94c4fa21fae22df70d0d8408539fb8a7684f82d21"
    CACHE STRING "RSA-1024 root modulus (256 hex digits, most significant first) that signs token channel keys")

# Checks, so a bad value fails the configure step instead of a token session.
if(NOT TOK_FIFO_KEY_HEX MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "TOK_FIFO_KEY_HEX must be hexadecimal")
endif()
string(LENGTH "${TOK_FIFO_KEY_HEX}" _len)
if(NOT _len EQUAL 32)
  message(FATAL_ERROR "TOK_FIFO_KEY_HEX must hold 32 hex digits")
endif()
if(NOT TOK_CHANNEL_KEY STREQUAL "" AND
   NOT TOK_CHANNEL_KEY MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "TOK_CHANNEL_KEY must be empty or 16 decimal digits")
endif()
if(NOT TOK_POPUP_OPEN_WAIT_MS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "TOK_POPUP_OPEN_WAIT_MS must be a number of milliseconds")
endif()
foreach(_name TOK_POPUP_DIR_NAME TOK_POPUP_LOCK_NAME TOK_ADMIN_LOCK_NAME TOK_ADMIN_REFRESH_NAME)
  if("${${_name}}" MATCHES "/" OR "${${_name}}" STREQUAL "")
    message(FATAL_ERROR "${_name} must be a plain name")
  endif()
endforeach()
string(LENGTH "${TOK_ROOT_MODULUS_HEX}" _len)
if(NOT _len EQUAL 256 OR NOT TOK_ROOT_MODULUS_HEX MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "TOK_ROOT_MODULUS_HEX must hold 256 hex digits")
endif()

# The FIFO key as a C initialiser list of bytes.
string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," TOK_FIFO_KEY_BYTES "${TOK_FIFO_KEY_HEX}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/tok_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/tok_settings.h @ONLY)
