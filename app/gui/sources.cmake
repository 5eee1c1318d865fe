# The Qt desktop program vellumix-gui and its Qt Test cases.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

set(VELLUMIX_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/../../resources)

# Dialogs and start-up, shared by the program and its tests.
add_library(vellumix_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/about_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vellumix_app.cpp
)
target_link_libraries(vellumix_gui PUBLIC vellumix_core Qt6::Widgets)
set_target_properties(vellumix_gui PROPERTIES AUTOMOC ON)
vellumix_warnings(vellumix_gui)

add_executable(vellumix-gui
  ${CMAKE_CURRENT_LIST_DIR}/gui_main.cpp
  ${VELLUMIX_RESOURCES}/vellumix.qrc
)
target_link_libraries(vellumix-gui PRIVATE vellumix_gui)
set_target_properties(vellumix-gui PROPERTIES AUTORCC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
vellumix_warnings(vellumix-gui)

# Qt Test cases; `vellumix_gui_tests --screenshot DIR` writes the pictures of docs/screenshots.
add_executable(vellumix_gui_tests
  ${CMAKE_CURRENT_LIST_DIR}/gui_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_test_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp
  ${VELLUMIX_RESOURCES}/vellumix.qrc
)
target_link_libraries(vellumix_gui_tests PRIVATE vellumix_gui Qt6::Test)
set_target_properties(vellumix_gui_tests PROPERTIES AUTOMOC ON AUTORCC ON)
target_compile_definitions(vellumix_gui_tests PRIVATE VELLUMIX_GUI_BINARY="$<TARGET_FILE:vellumix-gui>")
add_dependencies(vellumix_gui_tests vellumix-gui)
vellumix_warnings(vellumix_gui_tests)

add_test(NAME gui COMMAND vellumix_gui_tests)
set_tests_properties(gui PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

install(TARGETS vellumix-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELLUMIX_RESOURCES}/vellumix.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELLUMIX_RESOURCES}/vellumix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${VELLUMIX_RESOURCES}/icons/vellumix-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vellumix.png)
endforeach()
