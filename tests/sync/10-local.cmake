# Tests of the engine's local access, load gate, watchdog and status lines.
tarko_add_test(tarko_sync_local_unit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/status_list_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/load_gate_test.cpp
  LIBS tarko_sync)
tarko_add_test(tarko_sync_local_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_access_integration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/load_gate_integration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/reconnect_integration_test.cpp
  LIBS tarko_sync)
target_compile_definitions(tarko_sync_local_integration_tests PRIVATE
  TARKO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
