# Shared helpers of tarko_common: command line, text and number forms, files, GUIDs.
target_sources(tarko_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_time_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guid_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gcrypt_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_cleanup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_folder.cpp
)
target_link_libraries(tarko_common PUBLIC tarko_platform PRIVATE PkgConfig::GCRYPT)
