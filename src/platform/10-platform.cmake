# tarko_platform: the one place that talks to the operating system. Portable sources first, then
# the implementation files of the host system.
add_library(tarko_platform
  ${CMAKE_CURRENT_LIST_DIR}/folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/computer_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_version_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
)
if(WIN32)
  message(FATAL_ERROR "tarko_platform has no Windows implementation yet")
else()
  target_sources(tarko_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/posix/environment_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/folders_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/computer_name_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/clock_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/local_time_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/random_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/process_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/single_instance_posix.cpp
  )
endif()
target_include_directories(tarko_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(tarko_platform PRIVATE TARKO_BUILD_VERSION="${PROJECT_VERSION}")
target_link_libraries(tarko_platform PUBLIC Threads::Threads PRIVATE tarko_warnings)
