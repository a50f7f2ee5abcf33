tarko_add_test(common_helpers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp ${CMAKE_CURRENT_LIST_DIR}/text_helpers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/file_helpers_test.cpp
  LIBS tarko_common tarko_platform)
