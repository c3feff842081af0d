target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/popup_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/popup_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/popup_launch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/popup_legacy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UtilForUI.cpp
)
