# Preprocessing engine.
target_sources(vellumix_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/diagnostic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preprocessor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/describe_inputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/warnings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_stack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tag_tokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/macro_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tag_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/definitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conditionals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include.cpp
  ${CMAKE_CURRENT_LIST_DIR}/computed_values.cpp
)
target_sources(vellumix_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/macro_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_index_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_scan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preprocessor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/describe_inputs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/warnings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_stack_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comments_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conditionals_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/computed_values_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/definitions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tag_dispatcher_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param_binding_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tag_tokenizer_test.cpp
)
