# Packet codec throughput (Google Benchmark) and the peak memory of a 100 MB round trip.
add_executable(packet_bench ${CMAKE_CURRENT_LIST_DIR}/packet_bench.cpp)
target_include_directories(packet_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(packet_bench PRIVATE tarko_packet benchmark::benchmark tarko_warnings)

add_executable(packet_memory_bench ${CMAKE_CURRENT_LIST_DIR}/packet_memory_bench.cpp)
target_include_directories(packet_memory_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(packet_memory_bench PRIVATE tarko_packet tarko_warnings)
