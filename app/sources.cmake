# Batch driver (in the core library), the command-line tool and the desktop program.
target_sources(vellumix_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/batch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_parallel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deps_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch.cpp
)

# The command-line tool's parts, shared by the program and its unit tests.
add_library(vellumix_cli STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cli_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diagnostic_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_signals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_terminal.cpp
)
target_link_libraries(vellumix_cli PUBLIC vellumix_core)
vellumix_warnings(vellumix_cli)

add_executable(vellumix ${CMAKE_CURRENT_LIST_DIR}/cli_main.cpp)
target_link_libraries(vellumix PRIVATE vellumix_cli)
vellumix_warnings(vellumix)
# Not with the sanitizers, whose run-time libraries expect the shared runtimes. A static program
# starts without the dynamic loader (it matters under make, which starts one run per page); where
# the tool chain cannot link one, the C++ runtime alone is linked in.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VELLUMIX_SANITIZE AND NOT VELLUMIX_TSAN)
  if(VELLUMIX_STATIC_CLI)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("#include <thread>
int main() { std::thread t([] {}); t.join(); }" VELLUMIX_CAN_LINK_STATIC_PIE)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
  endif()
  if(VELLUMIX_STATIC_CLI AND VELLUMIX_CAN_LINK_STATIC_PIE)
    target_link_options(vellumix PRIVATE -static-pie)
  elseif(VELLUMIX_STATIC_CXX_RUNTIME)
    target_link_options(vellumix PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endif()
install(TARGETS vellumix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/vellumix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Full and closed stdout, Ctrl-C and the example site: checked on the built program.
add_test(NAME cli_streams
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_streams_test.sh $<TARGET_FILE:vellumix>
                 ${CMAKE_SOURCE_DIR})
# Two runs into one destination at once, and a run with --atomic killed while it writes.
add_test(NAME cli_commit
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_commit_test.sh $<TARGET_FILE:vellumix>)
set_tests_properties(cli_commit PROPERTIES TIMEOUT 120)
# -u and --watch on a real site: file times and a running watcher.
add_test(NAME cli_build
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_build_test.sh $<TARGET_FILE:vellumix>)
set_tests_properties(cli_build PROPERTIES TIMEOUT 120)
# SIGKILL while a large page is written: the earlier result and every other file survive.
add_test(NAME cli_kill
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_kill_test.sh $<TARGET_FILE:vellumix>)
set_tests_properties(cli_kill PROPERTIES TIMEOUT 120)

# The parallel batch tests on their own, for the ThreadSanitizer build (make test-tsan).
if(VELLUMIX_TSAN)
  add_executable(vellumix_parallel_tests ${CMAKE_CURRENT_LIST_DIR}/batch_parallel_test.cpp)
  target_link_libraries(vellumix_parallel_tests PRIVATE vellumix_core GTest::gtest
                        GTest::gtest_main)
  vellumix_warnings(vellumix_parallel_tests)
endif()

target_link_libraries(vellumix_tests PRIVATE vellumix_cli)
target_sources(vellumix_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/batch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_parallel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_fault_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deps_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_signals_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_sink_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diagnostic_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_report_test.cpp
)

if(VELLUMIX_GUI)
  include(${CMAKE_CURRENT_LIST_DIR}/gui/sources.cmake)
endif()
