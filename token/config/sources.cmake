target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/P2File.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceConfigFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoidStateManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContainerManager.cpp
)
