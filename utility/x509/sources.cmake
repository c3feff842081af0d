# Certificates, names, dates and the PKCS#7/#10/#12 structures.
target_sources(utility PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AlgorithmIdentifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CertTLV.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DateTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DistinguishName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TBSCertificate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X509Certificate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X509ParseError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pkcs7ContentInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pkcs7SignedData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pkcs10.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pkcs12.cpp
)
