# Remote access of the engine thread: both transports to the datacenter.
if(TARGET tarko_sync)
  target_sources(tarko_sync PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sync_remote_access.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sync_datasnap_access.cpp
  )
  target_link_libraries(tarko_sync PUBLIC tarko_remote)
endif()
