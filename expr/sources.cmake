# Expression evaluator.
target_sources(vellumix_core PRIVATE
)
target_sources(vellumix_tests PRIVATE
)
