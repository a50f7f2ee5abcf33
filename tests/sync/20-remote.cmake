# Remote operations of the engine thread, against the fault proxy (no server needed).
if(TARGET tarko_sync)
  tarko_add_test(sync_remote_access_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/sync_remote_access_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/sync_datasnap_access_test.cpp
    LIBS tarko_sync tarko_fault_proxy)
endif()

# End to end: the engine's remote operations and tarko-packet remote-query against the real
# gateway, started as its own process in front of the datacenter MariaDB of the test script.
if(TARGET tarko_sync AND TARGET tarko-datacenter AND TARGET tarko-packet)
  tarko_add_test(sync_gateway_integration_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_gateway_integration_test.cpp
    LIBS tarko_sync tarko_fault_proxy tarko_platform
    LOCK datacenter_db)
  add_dependencies(sync_gateway_integration_test tarko-datacenter tarko-packet)
  target_compile_definitions(sync_gateway_integration_test PRIVATE
    TARKO_DATACENTER_BIN="$<TARGET_FILE:tarko-datacenter>"
    TARKO_PACKET_BIN="$<TARGET_FILE:tarko-packet>")
endif()
