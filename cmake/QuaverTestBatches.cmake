# qv_add_test_batches(target [PER_CASE] [PROPERTIES key value ...]): registers
# a GoogleTest program's cases with CTest, one CTest test per suite
# ("<target>/<Suite>"), run through tools/gtest_batch.py, which reports every
# case by name. A sanitizer-built test program takes about a second to start
# and to leave, which over one process per case was most of the test run.
# PER_CASE keeps one process per case, for programs whose cases share
# process-wide state. A TIMEOUT among the properties is per case; a suite gets
# it once per case, up to 15 minutes.
#
# The suites are listed when the program is built (as gtest_discover_tests
# does), so a new case or suite needs no CMake run.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(GoogleTest)
set(QV_TEST_BATCH_RUNNER ${PROJECT_SOURCE_DIR}/tools/gtest_batch.py)
set(QV_TEST_BATCH_LISTER ${CMAKE_CURRENT_LIST_DIR}/QuaverListTestBatches.cmake)

function(qv_add_test_batches target)
  cmake_parse_arguments(ARG "PER_CASE" "" "PROPERTIES" ${ARGN})
  if(ARG_PER_CASE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${QV_TEST_DISCOVERY}
      PROPERTIES ${ARG_PROPERTIES})
    return()
  endif()
  # The properties, each value kept whole (a list value such as two labels
  # stays one value), for the lister to paste after every suite it adds.
  set(timeout 120)
  set(rendered "")
  list(LENGTH ARG_PROPERTIES count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET ARG_PROPERTIES ${i} key)
      list(GET ARG_PROPERTIES ${j} value)
      if(key STREQUAL "TIMEOUT")
        set(timeout ${value})
      else()
        string(APPEND rendered " ${key} [==[${value}]==]")
      endif()
    endforeach()
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(WRITE ${base}_batch_properties.txt "${rendered}")
  set(ctest_file ${base}_batches.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND}
      -D TARGET=${target}
      -D PROGRAM=$<TARGET_FILE:${target}>
      -D PYTHON=${Python3_EXECUTABLE}
      -D RUNNER=${QV_TEST_BATCH_RUNNER}
      -D PROPERTIES_FILE=${base}_batch_properties.txt
      -D CASE_TIMEOUT=${timeout}
      -D CTEST_FILE=${ctest_file}
      -P ${QV_TEST_BATCH_LISTER}
    VERBATIM)
  file(WRITE ${base}_include.cmake
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
