# sway's IPC: the wire format and the client against a stand-in socket, the binding spellings
# (unit); the hot keys and the focused window against a real headless sway (wayland).
quorvane_test(platform_sway_tests
  SOURCES SwayIpcClientTest.cpp SwayBindingsTest.cpp
  LIBS quorvane_platform_wayland
  LABELS unit)
