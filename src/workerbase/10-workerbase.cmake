# tarko_workerbase: the base of the heartbeat and self-update threads. This piece: data folder,
# master connection and its statements.
add_library(tarko_workerbase ${CMAKE_CURRENT_LIST_DIR}/wardex_base_thread.cpp)
target_include_directories(tarko_workerbase PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tarko_workerbase PUBLIC tarko_mysql tarko_packet tarko_common
  PRIVATE tarko_warnings)
