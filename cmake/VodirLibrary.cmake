# vodir_add_library(<target> [DEPS <libs...>] [PRIVATE_DEPS <libs...>] [INCLUDE <dirs...>]
#                   [TEST_DEPS <libs...>] [BENCH_DEPS <libs...>] [ISOLATED_TESTS <gtest filters...>])
#
# Builds every .c/.cpp below the calling folder into a static library, except what sits in Tests/,
# Benchmarks/, Fuzz/ or in a sub-folder with a CMakeLists.txt of its own. Tests/*.cpp become one GoogleTest
# binary <target>_tests registered with CTest in a few shards (ISOLATED_TESTS: GoogleTest filters that run in a
# process of their own); Benchmarks/*.cpp one Google Benchmark binary <target>_bench; with VODIR_FUZZ, each
# Fuzz/*.cpp a libFuzzer program <target>_fuzz_<file>.
#
# Build cost: every library shares one precompiled header of common standard headers, every test binary one of
# GoogleTest and the standard headers (the first target of each kind builds it, the others reuse it), and both a
# library's sources and its tests are compiled in unity batches of eight files (this halves the libraries' compile
# time: inline and template code is compiled once per batch, not once per file). Files of one batch share a
# translation unit: give file-local helpers (anonymous namespace, static) names of their own within the library,
# #undef a macro a file defines for itself, and mark a file that must be compiled alone SKIP_UNITY_BUILD_INCLUSION.
set(VODIR_LIBRARY_PCH <string> <string_view> <vector> <map> <unordered_map> <memory> <functional> <mutex>
    <atomic> <algorithm> <cstdint> <cstring>)
set(VODIR_TEST_PCH <gtest/gtest.h> ${VODIR_LIBRARY_PCH} <thread> <chrono>)
set(VODIR_TEST_UNITY_BATCH 8)
set(VODIR_LIBRARY_UNITY_BATCH 8)

# Precompiles <headers> for <target>, or reuses the header already built for the first target of <kind>.
function(vodir_share_pch target kind)
  if(VODIR_FUZZ)
    return() # clang refuses a shared header across differing flags; fuzz builds are made by hand
  endif()
  get_property(owner GLOBAL PROPERTY VODIR_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY VODIR_PCH_OWNER_${kind} ${target})
  endif()
endfunction()

# vodir_add_gtests(<target> LABEL <label> WORKING_DIRECTORY <dir> SOURCES <files...> [ISOLATED <filters...>])
#
# Registers a GoogleTest binary with CTest as a few processes, not one per test: the binary's tests are split
# into shards (GoogleTest's GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX) of about VODIR_TESTS_PER_SHARD tests each, so
# process start-up (large with the sanitizers) is paid a few times per binary. A failing test is named in the
# shard's output, which holds only the failures (GTEST_BRIEF) so that they stand out in CI's log. Tests that must
# have a process of their own are listed as ISOLATED GoogleTest filters: each filter is one CTest entry and is left
# out of the shards.
set(VODIR_TESTS_PER_SHARD 80)
set(VODIR_MAX_SHARDS 8)
function(vodir_add_gtests target)
  cmake_parse_arguments(ARG "" "LABEL;WORKING_DIRECTORY;TIMEOUT" "SOURCES;ISOLATED" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  set(count 0)
  foreach(src IN LISTS ARG_SOURCES)
    file(STRINGS ${src} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    list(LENGTH lines n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  math(EXPR shards "(${count} + ${VODIR_TESTS_PER_SHARD} - 1) / ${VODIR_TESTS_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  elseif(shards GREATER VODIR_MAX_SHARDS)
    set(shards ${VODIR_MAX_SHARDS})
  endif()
  foreach(filter IN LISTS ARG_ISOLATED)
    add_test(NAME ${target}:${filter} COMMAND ${target} --gtest_filter=${filter}
             WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    set_tests_properties(${target}:${filter} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL})
  endforeach()
  set(rest "*")
  if(ARG_ISOLATED)
    list(JOIN ARG_ISOLATED ":" isolated)
    set(rest "*-${isolated}")
  endif()
  math(EXPR last "${shards} - 1")
  # Larger shards first when CTest has no timings yet.
  math(EXPR cost "${count} / ${shards}")
  foreach(i RANGE ${last})
    add_test(NAME ${target}/${i} COMMAND ${target} --gtest_filter=${rest} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    set_tests_properties(${target}/${i} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL} COST ${cost}
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};GTEST_BRIEF=1")
  endforeach()
endfunction()

function(vodir_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;INCLUDE;TEST_DEPS;BENCH_DEPS;ISOLATED_TESTS" ${ARGN})
  set(here ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${here}/*.cpp ${here}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/(Tests|Benchmarks|Fuzz)/")
  file(GLOB_RECURSE nested LIST_DIRECTORIES false ${here}/*/CMakeLists.txt)
  foreach(cm IN LISTS nested)
    get_filename_component(sub ${cm} DIRECTORY)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" sub_re "${sub}")
    list(FILTER srcs EXCLUDE REGEX "^${sub_re}/")
  endforeach()

  if(NOT srcs)
    message(STATUS "${name}: no sources yet, skipped")
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VODIR_LIBRARY_UNITY_BATCH})
  vodir_share_pch(${name} library ${VODIR_LIBRARY_PCH})
  if(ARG_INCLUDE)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  else()
    target_include_directories(${name} PUBLIC ${here})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  file(GLOB tests CONFIGURE_DEPENDS ${here}/Tests/*.cpp)
  if(VODIR_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VODIR_TEST_UNITY_BATCH})
    vodir_share_pch(${name}_tests test ${VODIR_TEST_PCH})
    # GCC flags fixtures in anonymous namespaces once a unity batch includes their file.
    target_compile_options(${name}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # The tests' own code is built without optimisation and without UndefinedBehaviorSanitizer's checks (the code
    # under test keeps the preset's -O1 and both sanitizers): GCC spends most of a test build optimising and
    # instrumenting the large functions the assertion macros make.
    target_compile_options(${name}_tests PRIVATE $<$<CONFIG:Debug>:-O0>
                                                 $<$<BOOL:${VODIR_SANITIZE}>:-fno-sanitize=undefined>)
    target_include_directories(${name}_tests PRIVATE ${here} ${here}/Tests)
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    vodir_add_gtests(${name}_tests LABEL ${name} WORKING_DIRECTORY ${here}/Tests SOURCES ${tests}
      ISOLATED ${ARG_ISOLATED_TESTS})
  endif()

  file(GLOB benches CONFIGURE_DEPENDS ${here}/Benchmarks/*.cpp)
  if(VODIR_BENCHMARKS AND benches)
    add_executable(${name}_bench ${benches})
    target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_BENCH_DEPS} benchmark::benchmark benchmark::benchmark_main)
  endif()

  # libFuzzer targets (clang only, `fuzz` preset): one program per Fuzz/*.cpp.
  file(GLOB fuzzers CONFIGURE_DEPENDS ${here}/Fuzz/*.cpp)
  if(VODIR_FUZZ)
    foreach(f IN LISTS fuzzers)
      get_filename_component(stem ${f} NAME_WE)
      add_executable(${name}_fuzz_${stem} ${f})
      target_link_libraries(${name}_fuzz_${stem} PRIVATE ${name})
      target_link_options(${name}_fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    endforeach()
  endif()
endfunction()
