# One interface target carries the warning flags; every project target links it.
add_library(trevasko_warnings INTERFACE)
target_compile_options(trevasko_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-qual -Wformat=2)
if(TREVASKO_WERROR)
  target_compile_options(trevasko_warnings INTERFACE -Werror)
endif()
