# Process start (with a real probe program), configuration, cipher and tarko-config.
add_executable(tarko_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
target_link_libraries(tarko_startup_probe PRIVATE tarko_shell_startup tarko_warnings)

tarko_add_test(shell_startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_start_test.cpp
  LIBS tarko_platform tarko_common)
target_compile_definitions(shell_startup_test PRIVATE
  TARKO_STARTUP_PROBE="$<TARGET_FILE:tarko_startup_probe>")
add_dependencies(shell_startup_test tarko_startup_probe)
