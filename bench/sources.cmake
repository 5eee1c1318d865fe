# Benchmarks, run by hand: make bench.
add_executable(vellumix_bench ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
target_link_libraries(vellumix_bench PRIVATE vellumix_core)
vellumix_warnings(vellumix_bench)
