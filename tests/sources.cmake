# Golden-file cases: every folder under tests/golden with an in/ folder, run through the CLI.
add_test(NAME golden
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/golden/run.sh $<TARGET_FILE:vellumix>
                 ${CMAKE_CURRENT_LIST_DIR}/golden)
