tarko_add_test(datacenter_unit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gateway_rules_test.cpp
  LIBS tarko_datacenter_core)

add_library(tarko_gateway_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/gateway_fixture.cpp)
target_include_directories(tarko_gateway_fixture PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                        ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarko_gateway_fixture
  PUBLIC tarko_datacenter_core GTest::gtest
  PRIVATE tarko_httplib tarko_warnings)

tarko_add_test(datacenter_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gateway_security_integration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gateway_data_integration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/admin_integration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gateway_tls_integration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gateway_lifecycle_integration_test.cpp
  LIBS tarko_gateway_fixture PkgConfig::OPENSSL
  LOCK datacenter_db)
