# skald_library(<name> [DEPS targets...])
# One library per subsystem folder: every .cpp directly in the calling folder.
function(skald_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(skald_${name} STATIC ${sources})
  target_include_directories(skald_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(skald_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# skald_test(<name> [DEPS targets...])
# One test program per folder under tests/; each test runs in its own process,
# so the process-wide singletons start fresh for every case.
function(skald_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(skald_${name}_tests ${sources})
  target_link_libraries(skald_${name}_tests PRIVATE ${ARG_DEPS} skald_test_support GTest::gtest_main)
  gtest_discover_tests(skald_${name}_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "SKALD_SOURCE_DIR=${PROJECT_SOURCE_DIR};SKALD_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# skald_bench(<name> [DEPS targets...])
function(skald_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(skald_bench_${name} ${sources})
  target_link_libraries(skald_bench_${name} PRIVATE ${ARG_DEPS} skald_bench_support benchmark::benchmark)
endfunction()
