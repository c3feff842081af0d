target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/T_deviceList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/T_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/T_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/T_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/T_sessions.cpp
)
