# Hot keys through the desktop portal's GlobalShortcuts: the trigger spellings, and the source
# against a stand-in portal on a private bus of its own (a dbus-daemon the test starts), so it
# needs no desktop session.
quorvane_test(platform_portal_hotkey_tests
  SOURCES GlobalShortcutsPortalHotKeyEventSourceTest.cpp FakeShortcutsPortal.h
          ${CMAKE_SOURCE_DIR}/tests/support/hotkeys/FakeHotKeyEventSource.h
  LIBS quorvane_platform_linux Qt6::DBus
  LABELS integration)
