target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Padding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pin_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pin_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pieces.cpp
)
