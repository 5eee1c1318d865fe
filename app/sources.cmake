# Batch driver (in the core library), the command-line tool and the desktop program.
target_sources(vellumix_core PRIVATE
)

if(VELLUMIX_GUI)
  include(${CMAKE_CURRENT_LIST_DIR}/gui/sources.cmake)
endif()
