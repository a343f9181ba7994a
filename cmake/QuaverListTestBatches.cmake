cmake_minimum_required(VERSION 3.25)
# Run when a test program is built (see QuaverTestBatches.cmake): lists its
# GoogleTest cases and writes the CTest file that runs them a suite at a time.
# Listing needs no leak check (it costs a third of a second a program).
if(DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE ${CTEST_FILE})
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()
file(READ ${PROPERTIES_FILE} properties)

# "Suite." (a "# TypeParam = ..." may follow) opens a suite; "  Case" (a
# "# GetParam() = ..." may follow) is one of its cases. Disabled cases are
# left out as GoogleTest leaves them out.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    set(name ${CMAKE_MATCH_1})
    if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT name MATCHES "^DISABLED_")
      if(NOT suite IN_LIST suites)
        list(APPEND suites ${suite})
        set(cases_${suite} 0)
      endif()
      math(EXPR cases_${suite} "${cases_${suite}} + 1")
    endif()
  endif()
endforeach()

set(out "# Written when ${TARGET} was built.\n")
foreach(suite IN LISTS suites)
  set(test "${TARGET}/${suite}")
  math(EXPR timeout "${CASE_TIMEOUT} * ${cases_${suite}}")
  if(timeout GREATER 900)
    set(timeout 900)
  endif()
  string(APPEND out
    "add_test([==[${test}]==] [==[${PYTHON}]==] [==[${RUNNER}]==] [==[${test}]==] [==[${PROGRAM}]==] [==[${suite}.*]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${timeout}${properties})\n")
endforeach()
file(WRITE ${CTEST_FILE} "${out}")
