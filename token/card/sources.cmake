target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/c_send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/c_connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/c_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/c_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/c_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/c_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/c_symm.cpp
)
