# tarko_sync: the synchronization engine (no Qt). This piece: the engine thread, its local access,
# the load gate, the process-list watchdog and the status list.
add_library(tarko_sync
  ${CMAKE_CURRENT_LIST_DIR}/tarko_dw_sync_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_local_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tmysql_check_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_list.cpp
)
target_include_directories(tarko_sync PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tarko_sync PUBLIC tarko_mysql tarko_packet tarko_common tarko_remote
  PRIVATE tarko_warnings)
