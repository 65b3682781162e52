# suite_add_test(<name> SOURCES <files...> [LIBS <targets...>] [QT] [TIMEOUT <s>])
#
# One GoogleTest executable registered as one CTest test, so a failing area shows by name.
# QT: the executable's main builds a QApplication on the offscreen platform first.
set(SUITE_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/platform/testsupport/lsan.supp)
set(SUITE_ARTIFACT_DIR ${CMAKE_BINARY_DIR}/test-artifacts)

function(suite_add_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    set(main suite_testmain_qt)
  else()
    set(main suite_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} suite_testsupport ${main} GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SUITE_ARTIFACT_DIR=${SUITE_ARTIFACT_DIR};LSAN_OPTIONS=suppressions=${SUITE_LSAN_SUPPRESSIONS}:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# suite_add_subdirs(<dirs...>): adds each listed sub-folder that has a CMakeLists.txt, so a
# deliverable's parts can land one at a time.
macro(suite_add_subdirs)
  foreach(_sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/CMakeLists.txt)
      add_subdirectory(${_sub})
    endif()
  endforeach()
endmacro()
