# Content services: file layers (POSIX, in memory, fault-injecting), file services, paths, code pages, name comparison, image probe.
target_sources(vellumix_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix_file_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_file_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fault_file_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_modern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temporary_files.cpp
)
target_sources(vellumix_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file_io_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include_cache_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_watch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_system_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_pages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_converter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_probe_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temporary_files_test.cpp
)
