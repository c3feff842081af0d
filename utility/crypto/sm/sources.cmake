# SM4, SM3 and SM2 (the Chinese national algorithms), ours on top of mbed TLS.
target_sources(utility PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sm4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm3_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm3_lib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_digest.cpp
)
target_sources(utility PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sm2_curve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_modp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_sign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_der.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_split.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm2_bytes.cpp
)
