# skald_library(<name> [DEPS targets...])
# One library per subsystem folder: every .cpp directly in the calling folder.
function(skald_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # Headers only so far.
    add_library(skald_${name} INTERFACE)
    target_include_directories(skald_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(skald_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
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
  if(NOT sources)
    return()  # a folder whose tests are still to come
  endif()
  add_executable(skald_${name}_tests ${sources})
  target_link_libraries(skald_${name}_tests PRIVATE ${ARG_DEPS} skald_test_support GTest::gtest_main)
  # Every test file parses these; once per build is enough.
  target_precompile_headers(skald_${name}_tests REUSE_FROM skald_test_pch)
  gtest_discover_tests(skald_${name}_tests DISCOVERY_MODE PRE_TEST)
endfunction()

# skald_bench(<name> [DEPS targets...])
function(skald_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(skald_bench_${name} ${sources})
  target_link_libraries(skald_bench_${name} PRIVATE ${ARG_DEPS} skald_bench_support benchmark::benchmark)
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt.
function(skald_add_subfolders)
  file(GLOB parts LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(part IN LISTS parts)
    if(IS_DIRECTORY ${part} AND EXISTS ${part}/CMakeLists.txt)
      add_subdirectory(${part})
    endif()
  endforeach()
endfunction()

# Adds <calling folder>/<layer> for each layer of SKALD_LAYERS that has a CMakeLists.txt there.
function(skald_add_layers)
  foreach(layer IN LISTS SKALD_LAYERS)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/CMakeLists.txt)
      add_subdirectory(${layer})
    endif()
  endforeach()
endfunction()
