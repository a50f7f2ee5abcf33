# Throughput of the datacenter link's codec: framing + zlib both ways, and the 8-bit JSON mapping.
add_executable(wire_bench ${CMAKE_CURRENT_LIST_DIR}/wire_bench.cpp)
target_link_libraries(wire_bench PRIVATE tarko_wire benchmark::benchmark tarko_warnings)
