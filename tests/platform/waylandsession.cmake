# The Wayland session of scripts/with-wayland-services under each desktop it offers: native Qt and
# GTK clients and an XWayland client, read over AT-SPI, and the local backend on its port.
quorvane_test(wayland_session_tests
  SOURCES WaylandSessionTest.cpp
  LIBS quorvane_test_wayland quorvane_test_atspi Qt6::DBus Qt6::Network
  LABELS wayland
  LOCKS port-8787
  TIMEOUT 120)
target_compile_definitions(wayland_session_tests PRIVATE
  QUORVANE_TEXT_TARGET="$<TARGET_FILE:quorvane_test_text_target>"
  QUORVANE_LOCALBACKEND_PATH="$<TARGET_FILE:quorvane-localbackend>")
add_dependencies(wayland_session_tests quorvane_test_text_target quorvane-localbackend)
