# The Wayland session of scripts/with-wayland-services under each desktop it offers: native Qt and
# GTK clients and an XWayland client, read over AT-SPI.
quorvane_test(wayland_session_tests
  SOURCES WaylandSessionTest.cpp
  LIBS Qt6::DBus
  LABELS wayland
  TIMEOUT 120)
target_compile_definitions(wayland_session_tests PRIVATE
  QUORVANE_TEXT_TARGET="$<TARGET_FILE:quorvane_test_text_target>")
add_dependencies(wayland_session_tests quorvane_test_text_target)
