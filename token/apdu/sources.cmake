target_sources(token PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cmd_builders.cpp)
