quorvane_test(platform_keycode_tests
  SOURCES NativeKeyCodesTest.cpp
  LIBS quorvane_platform
  LABELS unit)

quorvane_test(platform_hotkey_watcher_desktop_tests
  SOURCES HotKeyWatcherIdleDesktopTest.cpp
  LIBS quorvane_platform_x11 quorvane_test_x11 quorvane_resources
  LABELS desktop
  TIMEOUT 60)
