# The standard headers most sources include, precompiled once (HALVO_PCH) by
# halvo_core and reused by every other library, the programs and benchmarks.
set(HALVO_PCH_HEADERS
  <algorithm> <array> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <iomanip> <iostream> <limits>
  <map> <memory> <optional> <set> <sstream> <string> <unordered_map> <utility>
  <vector>)

# halvo_use_precompiled_headers(<target>): with HALVO_PCH, <target> compiles
# against the standard headers halvo_core precompiled (the first call, for
# halvo_core itself, makes them). The test programs have their own, with
# GoogleTest added (halvo_test).
function(halvo_use_precompiled_headers target)
  if(NOT HALVO_PCH)
    return()
  endif()
  if(target STREQUAL "halvo_core")
    target_precompile_headers(halvo_core PRIVATE ${HALVO_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM halvo_core)
  endif()
endfunction()

# halvo_library(<name> [DEPENDS <targets>...] [EXCLUDE <file names>...])
# Builds the static library halvo_<name> from every .cpp of the calling folder
# (sources are globbed, so a new file needs no edit here).
function(halvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT sources)
    add_library(halvo_${name} INTERFACE)
    target_include_directories(halvo_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(halvo_${name} INTERFACE ${ARG_DEPENDS} OpenMP::OpenMP_CXX)
    return()
  endif()
  add_library(halvo_${name} STATIC ${sources})
  target_include_directories(halvo_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(halvo_${name} PUBLIC ${ARG_DEPENDS} OpenMP::OpenMP_CXX)
  halvo_use_precompiled_headers(halvo_${name})
endfunction()

# halvo_test(<subsystem> DEPENDS <targets>...)
# Builds tests/<subsystem>/*.cpp into one GoogleTest program.
function(halvo_test subsystem)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target halvo_${subsystem}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} halvo_test_support halvo_test_main)
  # The sources of a batch are one translation unit (tests/CMakeLists.txt
  # says what that asks of them).
  if(HALVO_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${HALVO_UNITY_BATCH_SIZE})
    # g++ warns when a test class derives from a fixture of a file's
    # anonymous namespace in a file that is not the compiled one (meant for
    # headers, where each includer would get a class of its own): in a batch
    # every test file is such an included file, and each is included once.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  # The test code itself needs little optimisation (the model's libraries it
  # calls keep theirs), and optimising the expanded test macros at -O2/-O3
  # takes twice as long to compile: the test sources build at -O1. Under the
  # sanitizers, where their instrumentation adds to every function, they
  # build at -O0, which takes about a quarter less time again.
  if(HALVO_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
  endif()
  # All test programs share one precompiled header (same flags), made by the
  # first of them: the standard headers and GoogleTest.
  if(HALVO_PCH)
    get_property(first GLOBAL PROPERTY HALVO_FIRST_TEST_TARGET)
    if(first)
      target_precompile_headers(${target} REUSE_FROM ${first})
    else()
      set_property(GLOBAL PROPERTY HALVO_FIRST_TEST_TARGET ${target})
      target_precompile_headers(${target} PRIVATE ${HALVO_PCH_HEADERS} <gtest/gtest.h>)
    endif()
  endif()
  # Test processes run side by side on few cores: OpenMP threads that spin
  # while they wait would take the cores from the other tests (and from the
  # programs the end-to-end tests start, which inherit this environment), so
  # they sleep instead. (Two variables need two properties: a list in one
  # property does not survive the test discovery.)
  # The tests of the suite ExampleYear check the runs of the example's year
  # that the tests ExampleYear.RunHalvovzo and ExampleYear.RunHalvovcz make
  # before them (tests/CMakeLists.txt).
  gtest_discover_tests(${target}
    TEST_FILTER "-ExampleYear.*"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "OMP_NUM_THREADS=2"
               ENVIRONMENT_MODIFICATION "OMP_WAIT_POLICY=set:PASSIVE")
  gtest_discover_tests(${target}
    TEST_FILTER "ExampleYear.*"
    EXTRA_ARGS "--example-year=${HALVO_EXAMPLE_YEAR_FOLDER}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "OMP_NUM_THREADS=2"
               ENVIRONMENT_MODIFICATION "OMP_WAIT_POLICY=set:PASSIVE"
               FIXTURES_REQUIRED ExampleYear)
endfunction()
