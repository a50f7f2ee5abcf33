# The remote-query command of tarko-packet: one read through the agent's remote-function client.
if(TARGET tarko-packet)
  target_sources(tarko-packet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/remote_query_command.cpp)
  target_link_libraries(tarko-packet PRIVATE tarko_remote tarko_platform)
endif()
