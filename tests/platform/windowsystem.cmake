quorvane_test(platform_window_system_tests
  SOURCES EwmhWindowSystemTest.cpp
  LIBS quorvane_platform_x11
  LABELS unit)

quorvane_test(platform_window_system_desktop_tests
  SOURCES WindowSystemDesktopTest.cpp
  LIBS quorvane_platform_x11
  LABELS desktop
  TIMEOUT 60)
