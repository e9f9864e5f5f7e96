# One interface target carries the warning flags; every project target links it.
add_library(trevasko_warnings INTERFACE)
target_compile_options(trevasko_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-qual -Wformat=2
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
if(TREVASKO_WERROR)
  target_compile_options(trevasko_warnings INTERFACE -Werror)
endif()
