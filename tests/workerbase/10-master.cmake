tarko_add_test(tarko_workerbase_master_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/master_connection_integration_test.cpp
  LIBS tarko_workerbase)
