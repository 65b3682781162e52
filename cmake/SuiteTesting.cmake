# suite_add_test(<name> SOURCES <files...> [LIBS <targets...>] [QT] [TIMEOUT <s>] [SHARDS <n>])
#
# One GoogleTest executable registered as one CTest test, so a failing area shows by name.
# QT: the executable's main builds a QApplication on the offscreen platform first.
# SHARDS: the program is registered as n tests, <name>_shard<i>, each running every n-th of its
# cases (GoogleTest's sharding), for a program of many whole-program runs: alone it outlasted the
# rest of a two-core test step, and a case that fails now and then made CI run all of it again.
include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

# suite_test_cost(<name> [<program> <shards>]): the test's COST from the table of TestCosts.cmake,
# where it is listed; a shard of a program takes its share of the program's cost.
function(suite_test_cost name)
  set(key ${name})
  set(shards 1)
  if(ARGC GREATER 2)
    set(key ${ARGV1})
    set(shards ${ARGV2})
  endif()
  foreach(entry IN LISTS SUITE_TEST_COSTS)
    if(entry MATCHES "^${key}=([0-9]+)$")
      math(EXPR cost "${CMAKE_MATCH_1} / ${shards}")
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

# The headers nearly every test includes (GoogleTest and the standard library), compiled once for
# all test programs, which take them from here: parsing them was a good part of a test file's
# compile time. Qt's headers stay out: they define "slots", "signals" and "emit" as macros, names the
# engine's plain records use. The target has no definition but what every test program has, since a
# precompiled header is only taken where each definition made when it was built is made again.
option(SUITE_PCH "Precompile the headers the tests share" ON)
if(SUITE_PCH)
  # Written only when it changes, so a new configure run does not make the build compile it again.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/suite_test_pch.cpp
    CONTENT "// The target that holds the tests' precompiled header.\n")
  add_library(suite_test_pch OBJECT ${CMAKE_BINARY_DIR}/suite_test_pch.cpp)
  target_link_libraries(suite_test_pch PRIVATE GTest::gtest GTest::gmock)
  set_target_properties(suite_test_pch PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
  # Made with the test programs' own optimisation level (suite_add_test), so that they can take it.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(suite_test_pch PRIVATE -O0)
  endif()
  target_precompile_headers(suite_test_pch PRIVATE
    <algorithm> <atomic> <chrono> <cmath> <cstdio> <cstdlib> <cstring> <fstream> <functional> <map>
    <memory> <mutex> <sstream> <string> <thread> <vector>
    <gtest/gtest.h> <gmock/gmock.h>)
endif()

set(SUITE_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/platform/testsupport/lsan.supp)
set(SUITE_ARTIFACT_DIR ${CMAKE_BINARY_DIR}/test-artifacts)

function(suite_add_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    set(main suite_testmain_qt)
  else()
    set(main suite_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} suite_testsupport ${main} GTest::gtest GTest::gmock)
  if(TARGET suite_test_pch)
    target_precompile_headers(${name} REUSE_FROM suite_test_pch)
  endif()
  # The Release run is there to test the optimised programs and libraries, which keep -O3; a test
  # program's own code (its cases, GoogleTest's assertions) compiles in a third of the time at -O0
  # and what it tests is the same. The test programs ran no slower for it on two cores (the
  # Release test step took 338 s against 348 s at -O1): their time goes to the code under test
  # and to waiting on peers and screens.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;SUITE_ARTIFACT_DIR=${SUITE_ARTIFACT_DIR};LSAN_OPTIONS=suppressions=${SUITE_LSAN_SUPPRESSIONS}:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
    suite_test_cost(${name})
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    add_test(NAME ${name}_shard${number} COMMAND ${name})
    set_tests_properties(${name}_shard${number} PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}")
    suite_test_cost(${name}_shard${number} ${name} ${T_SHARDS})
  endforeach()
endfunction()

# suite_add_fuzz_replay(<name> TARGET <files...> SEEDS <files...> [LIBS <targets...>] [QT] [TIMEOUT <s>])
#
# A fuzz target (its LLVMFuzzerTestOneInput in TARGET) replayed in every build by the shared driver
# of platform/testsupport/fuzzreplay_test.cpp over the seeds that SEEDS gives (FuzzReplay_config,
# fuzzreplay.h), registered as one test like the others.
#
# Inputs that once crashed the target are kept in fuzz-crashes/<name>/ beside the calling build file
# and replayed too. With SUITE_FUZZ (a clang build that tools/fuzz.sh configures) each replay also
# gets <name>_fuzzer, the same target under libFuzzer.
set(SUITE_FUZZ_DRIVER ${CMAKE_SOURCE_DIR}/platform/testsupport/fuzzreplay_test.cpp)
function(suite_add_fuzz_replay name)
  cmake_parse_arguments(F "QT" "TIMEOUT" "TARGET;SEEDS;LIBS" ${ARGN})
  set(qt)
  if(F_QT)
    set(qt QT)
  endif()
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 120)
  endif()
  suite_add_test(${name} ${qt} SOURCES ${F_TARGET} ${F_SEEDS} ${SUITE_FUZZ_DRIVER} LIBS ${F_LIBS} TIMEOUT ${F_TIMEOUT})
  set(crashes ${CMAKE_CURRENT_SOURCE_DIR}/fuzz-crashes/${name})
  target_compile_definitions(${name} PRIVATE SUITE_FUZZ_CRASH_DIR="${crashes}")
  if(SUITE_FUZZ)
    add_executable(${name}_fuzzer ${F_TARGET} ${F_SEEDS} ${SUITE_FUZZ_DRIVER}
      ${CMAKE_SOURCE_DIR}/platform/testsupport/fuzzmain.cpp)
    target_link_libraries(${name}_fuzzer PRIVATE ${F_LIBS} suite_testsupport GTest::gtest GTest::gmock Qt5::Widgets)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    # What the calling build file gives the replay after this call (definitions, include folders,
    # libraries) the fuzzer takes too; libFuzzer brings its own main.
    target_compile_definitions(${name}_fuzzer PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name}_fuzzer PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_link_libraries(${name}_fuzzer PRIVATE
      $<FILTER:$<TARGET_PROPERTY:${name},LINK_LIBRARIES>,EXCLUDE,^suite_testmain>)
  endif()
endfunction()

# What a program finds at run time besides its binary. A program's "<program>-data" target (run.sh
# builds it with the program) makes:
#   ${SUITE_PHONE_SHARE}/<phone path>               the phone's own files (icons, ...); run.sh copies
#                                                    them into the run folder at each start
#   ${SUITE_SAMPLES_DIR}/<program>/<phone path>     sample files; run.sh copies those missing from
#                                                    the run folder, never overwriting a user's file
set(SUITE_PHONE_SHARE ${CMAKE_BINARY_DIR}/share/phone)
set(SUITE_SAMPLES_DIR ${CMAKE_BINARY_DIR}/share/samples)

# suite_add_subdirs(<dirs...>): adds each listed sub-folder. A folder still without its
# CMakeLists.txt is left out, so a deliverable's parts can land one at a time; a listed folder that
# does not exist at all is a configure error (a misspelt or stale name would otherwise leave code
# and tests out silently): list a folder when it lands.
macro(suite_add_subdirs)
  foreach(_sub ${ARGN})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_sub})
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} lists the sub-folder '${_sub}', which does not exist")
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/CMakeLists.txt)
      add_subdirectory(${_sub})
    endif()
  endforeach()
endmacro()

# ./run.sh builds only the program it runs and what it loads: a fresh build folder of the whole
# tree is configured and its steps counted.
add_test(NAME run_sh_builds_only_the_program
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/tests/run_steps_test.sh ${CMAKE_SOURCE_DIR} alarmapp)
set_tests_properties(run_sh_builds_only_the_program PROPERTIES TIMEOUT 300)
suite_test_cost(run_sh_builds_only_the_program)

# tools/fuzz.sh works in a fresh clone, where build/ does not exist yet.
add_test(NAME fuzz_sh_configures_in_a_fresh_clone
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/tests/fuzz_fresh_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(fuzz_sh_configures_in_a_fresh_clone PROPERTIES TIMEOUT 300)
suite_test_cost(fuzz_sh_configures_in_a_fresh_clone)

# A running program keeps the phone's files it has mapped whole while ./run.sh refreshes them.
add_test(NAME run_sh_refreshes_files_by_rename
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/tests/refresh_files_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(run_sh_refreshes_files_by_rename PROPERTIES TIMEOUT 300)
