# Reading a 100,000-row, 20-column table into a packet: rows per second and peak memory against the
# raw result size. Needs TARKO_TEST_LOCAL_PORT (a loopback MariaDB); exits cleanly without it.
add_executable(mysql_read_bench ${CMAKE_CURRENT_LIST_DIR}/mysql_read_bench.cpp)
target_link_libraries(mysql_read_bench PRIVATE tarko_mysql benchmark::benchmark tarko_warnings)
