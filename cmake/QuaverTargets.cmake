# Shared compile settings and the small helpers every folder uses to declare
# its libraries, tests, fuzz targets and benchmarks.

add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -Wall -Wextra)
if(QV_WERROR)
  target_compile_options(qv_options INTERFACE -Werror)
endif()
# The release build (the package's) must build without a warning, yet stay
# buildable with a compiler newer than the one it is checked with, which may
# warn of more: rather than failing the build, it keeps each compile's
# warnings beside the object, and its test run fails on them (the test
# release_warnings).
set(QV_KEEP_WARNINGS OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT QV_WERROR)
  set(QV_KEEP_WARNINGS ON)
  set_property(GLOBAL PROPERTY RULE_LAUNCH_COMPILE "${CMAKE_CURRENT_LIST_DIR}/KeepWarnings.sh <OBJECT>")
endif()
if(QV_SANITIZE)
  target_compile_options(qv_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()
if(QV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QV_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
endif()
# The libraries carry libFuzzer's coverage and comparison hooks so that the
# fuzz targets linked from them explore; a test linking the same objects gets
# the sanitizer runtime's inert hooks, so one build serves both. Only the
# libraries: tests and programs gain nothing from the hooks but slower code.
set(qv_fuzz_hooks "")
if(QV_FUZZ)
  set(qv_fuzz_hooks -fsanitize=fuzzer-no-link)
endif()

# The test programs' own sources may be compiled with other flags than the
# code under test (QV_TEST_FLAGS, e.g. -O0 in the sanitizer build: optimising
# a test file with the sanitizers' checks takes three times as long as
# compiling it plainly, and the test code is not what needs the speed; and
# -fno-sanitize=undefined there: the undefined-behaviour checks belong on the
# code under test, and in a test file they cost a quarter of its compile).
# -pthread for all of them, as some get it from the libraries they link (glib)
# and a precompiled header serves only compiles that agree on it.
separate_arguments(qv_test_flags UNIX_COMMAND "-pthread ${QV_TEST_FLAGS}")

# A precompiled header without its build time in it, so ccache can reuse
# what was compiled against it.
if(QV_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(qv_options INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
endif()

# Position-dependent programs in the sanitizer build: a position-independent
# test program there holds about two million relative relocations, which the
# loader applies at every start, and the tests start thousands of times.
if(NOT QV_PIE)
  target_compile_options(qv_options INTERFACE -fno-pie)
  target_link_options(qv_options INTERFACE -no-pie)
endif()

# Each function and datum in a section of its own, and the linker drops those
# nothing refers to: the client maps and pages in about an eighth less of its
# own code. A library is linked a whole object at a time, and many objects
# hold functions the program never calls (some serve only the tests or the
# console). Only in the builds users run: the sanitizer builds serve the
# tests, where the size is no matter.
if(NOT QV_SANITIZE AND NOT QV_FUZZ)
  target_compile_options(qv_options INTERFACE -ffunction-sections -fdata-sections)
  target_link_options(qv_options INTERFACE -Wl,--gc-sections)
endif()

# The windows, the model and the services run at the pace of the user and the
# network, so their code is compiled for size: -Os halves it, and with it the
# pages the client keeps mapped, at no cost a user could notice. What works on
# every picture or sound block (the folders named video and media, the engine,
# the kernels, the word filter) keeps the level the build was given. Only in
# optimised builds other than the sanitizer builds, which serve the tests.
set(qv_size_folders "^${PROJECT_SOURCE_DIR}/(ui|client)/")
set(qv_speed_folders "/(video|media)/")
string(TOUPPER "${CMAKE_BUILD_TYPE}" qv_config)
string(REGEX MATCHALL "(^| )-O[^ ]*" qv_levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${qv_config}}")
set(qv_speed_level "")
if(qv_levels)
  list(POP_BACK qv_levels qv_speed_level)  # the last one counts, as for the compiler
  string(STRIP "${qv_speed_level}" qv_speed_level)
endif()
set(qv_size_build OFF)
if(QV_SIZE_FOLDERS AND NOT QV_SANITIZE AND NOT QV_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND qv_speed_level AND NOT qv_speed_level MATCHES "^-O(0|g|s|z)$")
  set(qv_size_build ON)
endif()

# Optimised builds users run (the release build, the package's) are hardened
# as the distribution builds its own packages: the programs read hostile
# bytes from peers, so a fixed-size buffer overrun is stopped by the checked
# libc calls or the stack's canary rather than carried on, and the
# relocations are read-only before the first byte arrives. Not in the
# sanitizer builds, which check more, nor at -O0, where the checked calls
# are not made.
set(QV_HARDENED OFF)
if(NOT QV_SANITIZE AND NOT QV_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND qv_speed_level AND NOT qv_speed_level STREQUAL "-O0")
  set(QV_HARDENED ON)
  target_compile_definitions(qv_options INTERFACE _FORTIFY_SOURCE=2)
  target_compile_options(qv_options INTERFACE -fstack-protector-strong)
  target_link_options(qv_options INTERFACE -Wl,-z,relro,-z,now)
endif()

# qv_compile_for_size(target sources...): a target in the folders above is
# compiled for size, its precompiled header too (a header compiled at another
# level is refused); its sources in the speed folders keep the build's level
# and, so, go without that header.
function(qv_compile_for_size target)
  if(NOT qv_size_build OR NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "${qv_size_folders}")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Os)
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    if(path MATCHES "${qv_speed_folders}")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${qv_speed_level})
      set_property(SOURCE ${source} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# The linker: lld where it is there, as it links the many test programs in a
# fraction of the time the default one takes.
if(QV_LLD)
  target_link_options(qv_options INTERFACE -fuse-ld=lld)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/QuaverTestBatches.cmake)

# qv_add_library(name SOURCES ... DEPS ...): a static library rooted at the
# project's top folder, so includes read "RoomKernel/base/TaskQueue.h".
function(qv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC qv_options ${ARG_DEPS})
  # The tests' own libraries (fixtures, mocks) are test code: compiled like
  # the tests. The fake servers are never fuzzed, so they go without hooks.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
    target_compile_options(${name} PRIVATE ${qv_test_flags})
    qv_use_test_pch(${name})
  elseif(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/testbed(/|$)")
    # Nor are they code under test: AddressSanitizer still guards the
    # memory they share with the tests, the undefined-behaviour checks (a
    # quarter of their compile) are left to the code the tests check.
    if(QV_SANITIZE)
      target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
    endif()
  else()
    target_compile_options(${name} PRIVATE ${qv_fuzz_hooks})
    qv_compile_for_size(${name} ${ARG_SOURCES})
  endif()
endfunction()

# qv_add_test_pch(name HEADERS ... DEPS ...): headers that many test programs
# read, compiled once into a precompiled header that those programs reuse
# (qv_add_test's PCH). Reading GoogleTest, GoogleMock, the standard library and
# Qt again for every test file was most of the tests' compile time. A
# precompiled header only serves compiles with the same flags (clang refuses
# any other), so the owner is a program linking what its users link: a program
# like them, position-independent the same way.
function(qv_add_test_pch name)
  cmake_parse_arguments(ARG "" "" "HEADERS;DEPS" ${ARGN})
  set(main ${CMAKE_BINARY_DIR}/qv_pch_main.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main() { return 0; }\n")
  endif()
  add_executable(${name} ${main})
  target_link_libraries(${name} PRIVATE qv_options ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE OPENSSL_SUPPRESS_DEPRECATED)
  target_compile_options(${name} PRIVATE ${qv_test_flags})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# qv_use_test_pch(target [pch]): the target's sources start from the shared
# precompiled header (default: qv_test_pch, GoogleTest and the standard library).
function(qv_use_test_pch target)
  set(pch qv_test_pch)
  if(ARGC GREATER 1)
    set(pch ${ARGV1})
  endif()
  if(QV_PCH AND TARGET ${pch})
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

# qv_add_test(name [PER_CASE] SOURCES ... DEPS ...): one GoogleTest binary,
# its cases registered with CTest a suite at a time (see qv_add_test_batches).
function(qv_add_test name)
  cmake_parse_arguments(ARG "PER_CASE" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options GTest::gtest GTest::gmock GTest::gtest_main ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE OPENSSL_SUPPRESS_DEPRECATED)
  target_compile_options(${name} PRIVATE ${qv_test_flags})
  qv_use_test_pch(${name})
  target_link_libraries(${name} PRIVATE qv_test_data_dir)
  set(per_case "")
  if(ARG_PER_CASE)
    set(per_case PER_CASE)
  endif()
  qv_add_test_batches(${name} ${per_case} PROPERTIES TIMEOUT 120)
endfunction()

# qv_add_fuzzer(name SOURCES ... DEPS ...): a libFuzzer target; its seed
# corpus lives in fuzz/corpus/<name>/.
function(qv_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # tools/fuzz.sh runs every target from one folder, whatever subsystem
  # declared it.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY QV_FUZZERS ${name})
endfunction()

# qv_add_bench(name SOURCES ... DEPS ...): a Google Benchmark program.
function(qv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options benchmark::benchmark ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE OPENSSL_SUPPRESS_DEPRECATED)
endfunction()
