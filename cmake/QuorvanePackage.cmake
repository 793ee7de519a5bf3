# The Debian package: what `cmake --install` puts under the prefix, packed by CPack's DEB
# generator (scripts/package configures a release build with the prefix /usr and runs it).
# Its runtime dependencies are read off the installed binaries by dpkg-shlibdeps, and those of the
# libraries loaded with dlopen from their packages' shlibs files (below); the version is the
# project's own.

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

# The dependency on the library `library` (its development link, as pkg-config names it) that
# dpkg-shlibdeps would write if a binary linked it: the line its package's shlibs file gives for
# its soname. The program loads these with dlopen, so they are in no binary's NEEDED list.
function(quorvane_loaded_library_dependency out library)
  set(${out} "" PARENT_SCOPE)
  find_program(QUORVANE_DPKG_QUERY dpkg-query)
  if(NOT QUORVANE_DPKG_QUERY OR NOT CMAKE_OBJDUMP)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE headers ERROR_QUIET)
  get_filename_component(file ${library} REALPATH)
  execute_process(COMMAND ${QUORVANE_DPKG_QUERY} -S ${file} OUTPUT_VARIABLE owner ERROR_QUIET)
  # "SONAME libfoo.so.4" is "libfoo 4" in a shlibs file; dpkg-query names the owner "pkg:arch: file".
  if(NOT headers MATCHES "SONAME +([^\n ]+)\\.so\\.([^\n ]+)")
    message(WARNING "The package will not name the package of ${library}: it has no versioned soname")
    return()
  endif()
  set(shlibs_key "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
  string(REGEX MATCH "^[^:,\n]+" package "${owner}")
  if(package)
    execute_process(COMMAND ${QUORVANE_DPKG_QUERY} --control-show ${package} shlibs OUTPUT_VARIABLE shlibs
                    ERROR_QUIET)
    string(REPLACE "\n" ";" lines "${shlibs}")
    foreach(line IN LISTS lines)
      string(FIND "${line}" "${shlibs_key}" at)
      if(at EQUAL 0)
        string(LENGTH "${shlibs_key}" length)
        string(SUBSTRING "${line}" ${length} -1 dependency)
        set(${out} "${dependency}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
  message(WARNING "The package will not name the package of ${library}: no package's shlibs file names it")
endfunction()

# rlottie, loaded with the first animation; libswresample and libavutil, with the first recording
# (src/voice/SwresampleLoader.cpp); libpulse, with the first sound or microphone use
# (src/platform/linux/PulseLibrary.cpp). The AAC module's own libraries are in its NEEDED list.
set(loaded_libraries ${QV_RLOTTIE_LINK_LIBRARIES} ${QV_FFMPEG_LINK_LIBRARIES} ${QV_PULSE_LINK_LIBRARIES})
list(FILTER loaded_libraries INCLUDE REGEX "/lib(rlottie|swresample|avutil|pulse)\\.so$")
set(loaded_dependencies "")
foreach(library IN LISTS loaded_libraries)
  quorvane_loaded_library_dependency(dependency ${library})
  if(dependency)
    list(APPEND loaded_dependencies "${dependency}")
  endif()
endforeach()
list(REMOVE_DUPLICATES loaded_dependencies)
list(JOIN loaded_dependencies ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# What it talks to rather than links: the tray's and the accessibility bus, the keyring, the
# sound server and the desktop's URL opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "at-spi2-core, gnome-keyring | kwalletmanager, pulseaudio | pipewire-pulse, xdg-utils")
include(CPack)
