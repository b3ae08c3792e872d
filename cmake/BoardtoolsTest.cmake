# boardtools_programs(TARGET PROGRAM...): TARGET names each PROGRAM's path as
# <PROGRAM>_PROGRAM (upper case, '-' as '_': romlift-cli gives ROMLIFT_CLI_PROGRAM) and is
# built after it.
function(boardtools_programs target)
  foreach(program ${ARGN})
    string(TOUPPER "${program}" name)
    string(REPLACE "-" "_" name "${name}")
    target_compile_definitions(${target} PRIVATE ${name}_PROGRAM="$<TARGET_FILE:${program}>")
    add_dependencies(${target} ${program})
  endforeach()
endfunction()

# boardtools_test(TARGET PREFIX prefix SOURCES source...
#                 [LIBRARIES library...] [PROGRAMS program...] [DEFINES definition...]
#                 [WORKING_DIRECTORY folder] [ENVIRONMENT VAR=value...] [TIMEOUT seconds]
#                 [OWN_MAIN] [WINDOWS] [THREADS])
# One GoogleTest program and its tests in CTest, named PREFIX.Suite.Test. It links LIBRARIES,
# the shared test support (testsupport/) and GoogleTest's main (OWN_MAIN: the sources have
# their own), and knows the paths of PROGRAMS (boardtools_programs). WINDOWS: a test of the Qt windows, on
# the offscreen platform unless the environment names another.
function(boardtools_test target)
  cmake_parse_arguments(T "OWN_MAIN;WINDOWS;THREADS" "PREFIX;WORKING_DIRECTORY;TIMEOUT"
                        "SOURCES;LIBRARIES;PROGRAMS;DEFINES;ENVIRONMENT" ${ARGN})
  if(NOT T_PREFIX OR NOT T_SOURCES)
    message(FATAL_ERROR "boardtools_test(${target}): PREFIX and SOURCES are required")
  endif()
  add_executable(${target} ${T_SOURCES})
  target_compile_options(${target} PRIVATE -Wno-shadow)
  if(T_OWN_MAIN)
    set(gtest GTest::gtest)
  else()
    set(gtest GTest::gtest_main)
  endif()
  target_link_libraries(${target} PRIVATE ${T_LIBRARIES} test_support ${gtest})
  if(T_WINDOWS)
    target_link_libraries(${target} PRIVATE Qt6::Test)
    list(APPEND T_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_DEFINES)
    target_compile_definitions(${target} PRIVATE ${T_DEFINES})
  endif()
  boardtools_programs(${target} ${T_PROGRAMS})
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(properties)
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_THREADS)
    list(APPEND properties LABELS threads)
    set_property(GLOBAL APPEND PROPERTY BOARDTOOLS_THREAD_TESTS ${target})
  endif()
  if(properties)
    set(properties PROPERTIES ${properties})
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${T_PREFIX}." WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
                       DISCOVERY_TIMEOUT 30 ${properties})
endfunction()

# thread_tests: every test program registered with THREADS (call once, after all of them).
function(boardtools_thread_tests_target)
  get_property(targets GLOBAL PROPERTY BOARDTOOLS_THREAD_TESTS)
  add_custom_target(thread_tests DEPENDS ${targets})
endfunction()
