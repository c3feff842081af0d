# ASN.1 item model, TLV records and the text routines.
target_sources(utility PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Asn1ItemBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Asn1Item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Asn1ItemContainer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLVStruct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringOp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ucs2.cpp
)
