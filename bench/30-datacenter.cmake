# The gateway's load test: simulated agents against the real gateway and MariaDB. It reuses the
# gateway test fixture, so it exists only when the tests are built.
if(TARGET tarko_gateway_fixture)
  add_executable(datacenter_load_bench ${CMAKE_CURRENT_LIST_DIR}/datacenter_load_bench.cpp)
  target_include_directories(datacenter_load_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(datacenter_load_bench PRIVATE tarko_gateway_fixture benchmark::benchmark
                        tarko_httplib tarko_warnings)
endif()
