# One interface target carries the warning flags; every project target links it.
add_library(trevasko_warnings INTERFACE)
if(MSVC)
  # Sources are UTF-8 (the Chinese texts); /permissive- for standard C++.
  target_compile_options(trevasko_warnings INTERFACE /W4 /permissive- /utf-8 /Zc:__cplusplus)
  target_compile_definitions(trevasko_warnings INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
  if(TREVASKO_WERROR)
    target_compile_options(trevasko_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(trevasko_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-qual -Wformat=2
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  if(TREVASKO_WERROR)
    target_compile_options(trevasko_warnings INTERFACE -Werror)
  endif()
endif()
