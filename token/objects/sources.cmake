target_sources(token PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SecureObject.cpp)
target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HashObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SymmObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SymmObjectSoft.cpp
)
target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AttrManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AsymmObjectV5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AsymmObjectV5_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AuthObjectV5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SymmObjectV5.cpp
)
