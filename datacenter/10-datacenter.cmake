# tarko_datacenter_core: the gateway's service, its security and its admin commands.
# tarko-datacenter: the executable (serve and admin).
add_library(tarko_datacenter_core
  ${CMAKE_CURRENT_LIST_DIR}/gateway_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_secret.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datacenter_schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_account_sql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/admin_database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/warehouse_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/admin_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gateway_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_authenticator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_methods.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gateway_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
)
target_include_directories(tarko_datacenter_core PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                        ${PROJECT_SOURCE_DIR}/datacenter)
target_link_libraries(tarko_datacenter_core
  PUBLIC tarko_mysql tarko_packet tarko_wire tarko_common tarko_platform
  PRIVATE tarko_httplib PkgConfig::INIH tarko_warnings)

add_executable(tarko-datacenter ${CMAKE_CURRENT_LIST_DIR}/datacenter_main.cpp)
target_link_libraries(tarko-datacenter PRIVATE tarko_datacenter_core tarko_warnings)
