# quorvane_wayland_protocol(<target> <protocol.xml>)
# Generates a Wayland protocol's client code at build time with wayland-scanner: the header
# "<name>-client-protocol.h" (included by that name) and its interface tables, both added to
# <target>, whose users see the header too. The wlroots protocols come from protocols/ beside
# this file (Debian 12 has no wlr-protocols package); the others from Debian's
# wayland-protocols and plasma-wayland-protocols.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QV_WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_get_variable(wayland_scanner wayland-scanner wayland_scanner)
if(NOT wayland_scanner)
  find_program(wayland_scanner_program wayland-scanner REQUIRED)
  set(wayland_scanner ${wayland_scanner_program})
endif()
# A cache entry, so that the function works when called from other folders (the test support).
set(QV_WAYLAND_SCANNER ${wayland_scanner} CACHE INTERNAL "")

function(quorvane_wayland_protocol target xml)
  get_filename_component(name "${xml}" NAME_WE)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols")
  set(header "${dir}/${name}-client-protocol.h")
  set(code "${dir}/${name}-protocol.c")
  add_custom_command(OUTPUT "${header}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${QV_WAYLAND_SCANNER} client-header "${xml}" "${header}"
    DEPENDS "${xml}" VERBATIM)
  add_custom_command(OUTPUT "${code}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${QV_WAYLAND_SCANNER} private-code "${xml}" "${code}"
    DEPENDS "${xml}" VERBATIM)
  target_sources(${target} PRIVATE "${header}" "${code}")
  # Generated code, not ours: its C casts are outside our warnings.
  target_include_directories(${target} SYSTEM PUBLIC "${dir}")
endfunction()
