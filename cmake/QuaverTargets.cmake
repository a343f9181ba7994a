# Shared compile settings and the small helpers every folder uses to declare
# its libraries, tests, fuzz targets and benchmarks.

add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -Wall -Wextra)
if(QV_WERROR)
  target_compile_options(qv_options INTERFACE -Werror)
endif()
if(QV_SANITIZE)
  target_compile_options(qv_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()
if(QV_FUZZ)
  target_compile_options(qv_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()

# qv_add_library(name SOURCES ... DEPS ...): a static library rooted at the
# project's top folder, so includes read "RoomKernel/base/TaskQueue.h".
function(qv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC qv_options ${ARG_DEPS})
endfunction()

# qv_add_test(name SOURCES ... DEPS ...): one GoogleTest binary, its cases
# registered with CTest one by one.
function(qv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options GTest::gtest GTest::gmock GTest::gtest_main ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE OPENSSL_SUPPRESS_DEPRECATED)
  target_link_libraries(${name} PRIVATE qv_test_data_dir)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# qv_add_fuzzer(name SOURCES ... DEPS ...): a libFuzzer target; its seed
# corpus lives in fuzz/corpus/<name>/.
function(qv_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options ${ARG_DEPS})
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
