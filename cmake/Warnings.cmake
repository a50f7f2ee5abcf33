# tarko_warnings: the one place compiler warnings are set for every target.
add_library(tarko_warnings INTERFACE)
target_compile_options(tarko_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(TARKO_WERROR)
  target_compile_options(tarko_warnings INTERFACE -Werror)
endif()
