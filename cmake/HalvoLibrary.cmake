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
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} halvo_test_support GTest::gtest_main)
  # The test code itself needs little optimisation (the model's libraries it
  # calls keep theirs), and optimising the expanded test macros at -O2/-O3
  # takes twice as long to compile: the test sources build at -O1.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
  # Test processes run side by side on few cores: OpenMP threads that spin
  # while they wait would take the cores from the other tests (and from the
  # programs the end-to-end tests start, which inherit this environment), so
  # they sleep instead. (Two variables need two properties: a list in one
  # property does not survive the test discovery.)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "OMP_NUM_THREADS=2"
               ENVIRONMENT_MODIFICATION "OMP_WAIT_POLICY=set:PASSIVE")
endfunction()
