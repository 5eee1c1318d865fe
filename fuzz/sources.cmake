# The fuzz targets, built with a plain main that replays their seed corpora, so that every test
# run (the sanitizer build included) passes each seed through its target once. The fuzzing
# itself is fuzz/build.sh, with clang's libFuzzer.
foreach(target engine_fuzz calc_format_fuzz paths_fuzz mask_fuzz)
  string(REPLACE "_fuzz" "" corpus ${target})
  add_executable(${target}_replay ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(${target}_replay PRIVATE vellumix_core)
  vellumix_warnings(${target}_replay)
  add_test(NAME fuzz_seeds_${corpus}
           COMMAND ${target}_replay ${CMAKE_CURRENT_LIST_DIR}/corpus/${corpus})
  set_tests_properties(fuzz_seeds_${corpus} PROPERTIES TIMEOUT 120)
endforeach()
