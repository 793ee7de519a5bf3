# The Wayland key posters: the pure chord steps (unit), and the posters in the sway, KWin and GNOME
# sessions of scripts/with-wayland-services (label wayland; each test skips outside a session).
quorvane_test(platform_wayland_key_unit_tests
  SOURCES WaylandKeyChordStepsTest.cpp
  LIBS quorvane_platform_wayland)
quorvane_test(platform_wayland_key_tests
  SOURCES WaylandKeyPosterTest.cpp
  LIBS quorvane_platform_wayland quorvane_platform_gnome quorvane_platform_linux quorvane_test_wayland
  LABELS wayland
  LOCKS wayland-input
  TIMEOUT 240)
target_compile_definitions(platform_wayland_key_tests PRIVATE
  QUORVANE_WAYLAND_EDITOR="$<TARGET_FILE:quorvane_wayland_editor>")

quorvane_test(platform_wayland_tests
  SOURCES DataControlPasteboardTest.cpp
  LIBS quorvane_platform_wayland
  LABELS unit)

# In a Wayland session with data-control (sway, KWin): real wl-copy and wl-paste beside us. Under
# mutter, which has none, only that it is not offered.
# Every test of a Wayland label holds the session's one input lock (tests/CMakeLists.txt).
quorvane_test(platform_wayland_session_tests
  SOURCES DataControlPasteboardWaylandTest.cpp
  LIBS quorvane_platform_wayland quorvane_test_wayland
  LABELS wayland
  LOCKS wayland-input
  TIMEOUT 60)
