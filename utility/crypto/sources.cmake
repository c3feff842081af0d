# Software cryptography (the SM algorithms list their own sources in sm/).
target_sources(utility PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rsa/BigNumOp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsa/BigNumOp_mod.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsa/GeneratePrime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsa/RSA.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsa/rsa_calc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/des/des_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/des/des_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/des/des_calc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/padding/tk_padding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/facade/calc_cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/facade/calc_digest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/facade/gen_random.cpp
  ${CMAKE_CURRENT_LIST_DIR}/facade/rsa_public_encrypt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/facade/rsa_ext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects/CObjHash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects/CObjSm3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects/CObjSymKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pin/pin_strength.cpp
)
