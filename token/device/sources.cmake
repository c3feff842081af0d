target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDevice_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceHandleManage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5_containers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5_pin_flows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5_keys_sign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UKeyDeviceV5_keys_cert.cpp
)
