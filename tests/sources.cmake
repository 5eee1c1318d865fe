# Golden-file cases: every folder under tests/golden with an in/ folder, run through the CLI.
add_test(NAME golden
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/golden/run.sh $<TARGET_FILE:vellumix>
                 ${CMAKE_CURRENT_LIST_DIR}/golden)
# The make and ninja examples, run on a copy (each skipped when its tool is missing).
add_test(NAME examples
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/examples_test.sh $<TARGET_FILE:vellumix>
                 ${CMAKE_SOURCE_DIR})
set_tests_properties(examples PROPERTIES TIMEOUT 120)
# The same cases one page after the other and with eight pages at once: the results are the same.
# The sanitizer build runs them once (with the default number of jobs); threads have their own
# ThreadSanitizer run.
if(NOT VELLUMIX_SANITIZE)
  foreach(jobs 1 8)
    add_test(NAME golden_jobs${jobs}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/golden/run.sh $<TARGET_FILE:vellumix>
                     ${CMAKE_CURRENT_LIST_DIR}/golden)
    set_tests_properties(golden_jobs${jobs} PROPERTIES ENVIRONMENT "GOLDEN_EXTRA_ARGS=-j ${jobs}")
  endforeach()
endif()
