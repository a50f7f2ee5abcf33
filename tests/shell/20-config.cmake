tarko_add_test(shell_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_cipher_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/local_configuration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tarko_config_test.cpp
  LIBS tarko_shell_config tarko_common tarko_platform PkgConfig::GCRYPT)
target_compile_definitions(shell_config_test PRIVATE TARKO_CONFIG_TOOL="$<TARGET_FILE:tarko-config>")
add_dependencies(shell_config_test tarko-config)
