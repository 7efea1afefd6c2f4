# The Debian package: `cpack -G DEB -B packages` in the build folder (scripts/package.sh) makes
# tesk-helper_<version>_amd64.deb.
#
# The program finds its web-process extension in `web-extensions/` beside its own file, so both
# live in /usr/lib/tesk-helper and /usr/bin holds a link to the program.
include(GNUInstallDirs)
set(HELPER_INSTALL_DIR "lib/tesk-helper")

install(TARGETS tesk-helper RUNTIME DESTINATION ${HELPER_INSTALL_DIR})
install(TARGETS tesk_helper_web_extension LIBRARY DESTINATION ${HELPER_INSTALL_DIR}/web-extensions)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../${HELPER_INSTALL_DIR}/tesk-helper ${CMAKE_BINARY_DIR}/packaging/tesk-helper SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tesk-helper DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tesk-helper.desktop DESTINATION share/applications)
# The launcher icon in the sizes menus and docks ask for; the larger ones are rendered from icon.svg.
install(FILES ${PROJECT_SOURCE_DIR}/icons/32x32.png DESTINATION share/icons/hicolor/32x32/apps RENAME tesk-helper.png)
install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128.png DESTINATION share/icons/hicolor/128x128/apps RENAME tesk-helper.png)
install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png DESTINATION share/icons/hicolor/256x256/apps RENAME tesk-helper.png)
install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.svg DESTINATION share/icons/hicolor/scalable/apps RENAME tesk-helper.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tesk-helper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion of the TESK web platform")
set(CPACK_PACKAGE_CONTACT "TESK Helper maintainers <helper@tesk.example>")
set(CPACK_DEBIAN_FILE_NAME "tesk-helper_${PROJECT_VERSION}_amd64.deb")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies are read from the program and the extension by dpkg-shlibdeps; the
# programs it starts come on top: the scheme registration's, and the updater's trust store.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, desktop-file-utils, ca-certificates")
# The tray icon, the updater's privilege and password prompts: the program works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libayatana-appindicator3-1, pkexec | policykit-1, zenity | kdialog")
include(CPack)
