quorvane_test(platform_wayland_tests
  SOURCES DataControlPasteboardTest.cpp
  LIBS quorvane_platform_wayland
  LABELS unit)

# In a Wayland session with data-control (sway, KWin): real wl-copy and wl-paste beside us.
# They share the session's one clipboard, so they never run beside each other.
quorvane_test(platform_wayland_session_tests
  SOURCES DataControlPasteboardWaylandTest.cpp
  LIBS quorvane_platform_wayland
  LABELS wayland
  LOCKS wayland-clipboard
  TIMEOUT 60)
