# The query command of tarko-packet: runs a statement through the MySQL access layer.
if(TARGET tarko-packet)
  target_sources(tarko-packet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/query_command.cpp)
  target_link_libraries(tarko-packet PRIVATE tarko_mysql tarko_platform)
endif()
