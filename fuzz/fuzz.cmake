# The libFuzzer targets, added by the "fuzz" preset, which includes this file at the end of
# project() (CMAKE_PROJECT_INCLUDE). The targets are defined once the whole tree is configured,
# so they can link the libraries they exercise:
#   fuzz_bundle_reader      bundle files (and their pack-transformed form), assets, the manifest
#   fuzz_assets_path_map    the asset path map text
#   fuzz_file_list          the file list text, lenient and strict
# Seed inputs are in fuzz/corpus/<name>/.
function(skald_add_fuzz_targets)
  foreach(name bundle_reader assets_path_map file_list)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}_fuzz.cpp)
    target_link_libraries(fuzz_${name} PRIVATE skald_resources)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL skald_add_fuzz_targets)
