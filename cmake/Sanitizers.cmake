# BOARDTOOLS_SANITIZE: which sanitizers the host code of this build is compiled with.
#   OFF       none
#   address   AddressSanitizer and UndefinedBehaviorSanitizer (ON means the same)
#   thread    ThreadSanitizer
#   fuzz      libFuzzer's coverage with AddressSanitizer and UndefinedBehaviorSanitizer (clang
#             only): the build of the fuzz targets (fuzz/targets)
# Every program of a sanitizer build links SanitizerDefaults.c, the run-time defaults of the
# sanitizers for this code base.
set(BOARDTOOLS_SANITIZE OFF CACHE STRING "Sanitizers of the host code: OFF, address, thread or fuzz")
set_property(CACHE BOARDTOOLS_SANITIZE PROPERTY STRINGS OFF address thread fuzz)

string(TOLOWER "${BOARDTOOLS_SANITIZE}" mode)
if(mode STREQUAL "on")
  set(mode address)
elseif(mode STREQUAL "off" OR mode STREQUAL "" OR mode STREQUAL "0" OR mode STREQUAL "false")
  set(mode "")
endif()

if(mode STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(mode STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(mode STREQUAL "fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BOARDTOOLS_SANITIZE=fuzz needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT mode STREQUAL "")
  message(FATAL_ERROR "BOARDTOOLS_SANITIZE=${BOARDTOOLS_SANITIZE}: takes OFF, address, thread or fuzz")
endif()
set(BOARDTOOLS_SANITIZE_MODE "${mode}")

if(BOARDTOOLS_SANITIZE_MODE)
  add_library(sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.c)
  link_libraries(sanitizer_defaults)
endif()
