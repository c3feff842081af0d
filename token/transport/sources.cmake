# Token discovery (libudev) and the SCSI generic transport.
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/massio_libudev.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_enumDevice.cpp
)
target_link_libraries(token PUBLIC PkgConfig::LIBUDEV)
