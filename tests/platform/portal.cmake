# Hot keys through the desktop portal's GlobalShortcuts: the trigger spellings, and the source
# against a stand-in portal on a private bus of its own (a dbus-daemon the test starts), so it
# needs no desktop session; and the hot-key service over it.
quorvane_test(platform_portal_hotkey_tests
  SOURCES GlobalShortcutsPortalHotKeyEventSourceTest.cpp FakeShortcutsPortal.h
          ${CMAKE_SOURCE_DIR}/tests/support/hotkeys/FakeHotKeyEventSource.h
  LIBS quorvane_hotkeys quorvane_platform_linux quorvane_resources Qt6::DBus
  LABELS integration)
