# Installation beyond the programs (which their own folders install) and the Debian package:
# documentation and the example site, the manual pages, the bash completion, and CPack's settings.

install(FILES ${CMAKE_CURRENT_LIST_DIR}/../README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The site as written, without the results and backups a `make run` leaves in it.
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/../examples/site
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN out EXCLUDE
        PATTERN *.bak EXCLUDE)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/vellumix-pages.5
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../resources/vellumix.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME vellumix)

# The layout of an installation, its desktop entry and its completion: checked by installing into a
# temporary folder.
add_test(NAME packaging
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/packaging_test.sh ${CMAKE_BINARY_DIR}
                 $<TARGET_FILE:vellumix> $<BOOL:${VELLUMIX_GUI}>)
set_tests_properties(packaging PROPERTIES TIMEOUT 300)

# make package: a .deb built by CPack, its dependencies read from the shared libraries it links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellumix)
set(CPACK_PACKAGE_VENDOR "Vellumix developers")
set(CPACK_PACKAGE_CONTACT "Vellumix developers <vellumix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Runs HTML pages through a preprocessor that includes files, expands macros, evaluates\n\
conditions and computes values, and writes the results into a destination folder.\n\
Provides the command-line tool vellumix and the desktop program vellumix-gui.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/vellumix")
include(CPack)
