# Remote operations of the engine thread, against the fault proxy (no server needed).
if(TARGET tarko_sync)
  tarko_add_test(sync_remote_access_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/sync_remote_access_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/sync_datasnap_access_test.cpp
    LIBS tarko_sync tarko_fault_proxy)
endif()
