# The Wayland key posters: the pure chord steps (unit), and the posters in the sway and KWin
# sessions of scripts/with-wayland-services (label wayland; each test skips outside a session).
quorvane_test(WaylandKeyChordStepsTest
  SOURCES WaylandKeyChordStepsTest.cpp
  LIBS quorvane_platform_wayland)
quorvane_test(WaylandKeyPosterTest
  SOURCES WaylandKeyPosterTest.cpp
  LIBS quorvane_platform_wayland quorvane_platform_linux quorvane_test_wayland
  LABELS wayland
  LOCKS wayland-input
  TIMEOUT 240)
target_compile_definitions(WaylandKeyPosterTest PRIVATE
  QUORVANE_WAYLAND_EDITOR="$<TARGET_FILE:quorvane_wayland_editor>")
