# tarko_remote: the agent's clients of the datacenter gateway (remote functions and DataSnap).
add_library(tarko_remote
  ${CMAKE_CURRENT_LIST_DIR}/transport_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_poster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retry_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtc_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datasnap_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dw_server_methods_client.cpp
)
target_include_directories(tarko_remote PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tarko_remote PUBLIC tarko_wire PRIVATE CURL::libcurl tarko_warnings)
