# The device channel: connections, channel set-up and protected commands.
target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PinKeyPair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_envelope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_device.cpp
)
