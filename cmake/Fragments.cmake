# tarko_include_fragments(): includes every *.cmake file of the current source folder, so
# separate pieces of one folder (for example local and remote access of the engine) each add
# their own sources to the folder's targets.
macro(tarko_include_fragments)
  file(GLOB _tarko_frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _tarko_frags)
  foreach(_f IN LISTS _tarko_frags)
    include(${_f})
  endforeach()
endmacro()

# tarko_add_subdirectories(a b c): adds the sub-folders that have a CMakeLists.txt.
macro(tarko_add_subdirectories)
  foreach(_d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()
