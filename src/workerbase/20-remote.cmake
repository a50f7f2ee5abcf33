# The worker base's one remote-function client, shared by the heartbeat and self-update threads.
add_library(tarko_base_remote ${CMAKE_CURRENT_LIST_DIR}/base_remote_client.cpp)
target_include_directories(tarko_base_remote PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tarko_base_remote PUBLIC tarko_remote tarko_packet tarko_common
  PRIVATE tarko_warnings)
if(TARGET tarko_workerbase)
  target_link_libraries(tarko_workerbase PUBLIC tarko_base_remote)
endif()
