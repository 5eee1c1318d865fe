# Expression evaluator.
target_sources(vellumix_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/expr_symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_lexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_literal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calc_format.cpp
)
target_sources(vellumix_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/expr_symbols_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_lexer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_literal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_parser_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calc_format_test.cpp
)
