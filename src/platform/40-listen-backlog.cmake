# The gateway's listen backlog (used by datacenter/).
if(NOT WIN32)
  target_sources(tarko_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/posix/listen_backlog_posix.cpp)
endif()
