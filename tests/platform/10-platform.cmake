tarko_add_test(platform_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pe_version_reader_test.cpp
  LIBS tarko_platform tarko_common)
