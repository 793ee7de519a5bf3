# The Debian package: what `cmake --install` puts under the prefix, packed by CPack's DEB
# generator (scripts/package configures a release build with the prefix /usr and runs it).
# Its runtime dependencies are read off the installed binaries by dpkg-shlibdeps; the version is
# the project's own.

# A Debian package carries its copyright and a changelog in its documentation folder.
set(QUORVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorvane)
string(TIMESTAMP QUORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(quorvane_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${QUORVANE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "The Quorvane developers <linux@quorvane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writing assistant for any application")
# The long description, in lines that fit a terminal (Debian's rule).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quorvane lives in the tray. A hot key opens a floating panel over the text"
  "selected in any application without taking its focus; the panel rewrites or"
  "translates the text with a streamed answer and pastes it in place, restoring"
  "the clipboard. A second hot key takes dictation. It needs an X11 session.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_FILE_NAME quorvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quorvane.app)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it talks to rather than links: the tray's and the accessibility bus, the keyring, the
# sound server and the desktop's URL opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "at-spi2-core, gnome-keyring | kwalletmanager, pulseaudio | pipewire-pulse, xdg-utils")
include(CPack)
