# sway's IPC: the wire format, the client and the hot-key source against a stand-in socket, the
# binding spellings (unit); the hot keys and the focused window against the headless sway of the
# session (wayland-sway).
quorvane_test(platform_sway_tests
  SOURCES SwayIpcClientTest.cpp SwayBindingsTest.cpp SwayHotKeyEventSourceTest.cpp FakeSwayPeer.h
  LIBS quorvane_platform_sway
  LABELS unit)

quorvane_test(platform_sway_session_tests
  SOURCES SwaySessionTest.cpp
  LIBS quorvane_hotkeys quorvane_platform_sway quorvane_platform_linux quorvane_resources quorvane_test_wayland
  LABELS wayland-sway
  LOCKS wayland-input
  TIMEOUT 180)
target_compile_definitions(platform_sway_session_tests PRIVATE
  QUORVANE_KEY_TARGET="$<TARGET_FILE:quorvane_key_target>")
add_dependencies(platform_sway_session_tests quorvane_key_target)
