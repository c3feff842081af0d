# The pop-up channel pieces both ends share: record layouts, the per-user
# channel directory, FIFO checks, the running lock and the message cipher.
target_sources(utility PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/popup_cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/popup_paths.cpp
)
