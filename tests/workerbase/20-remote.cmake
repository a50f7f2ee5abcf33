tarko_add_test(base_remote_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_remote_client_test.cpp
  LIBS tarko_base_remote tarko_fault_proxy)
