quorvane_test(platform_window_system_tests
  SOURCES EwmhWindowSystemTest.cpp
  LIBS quorvane_platform_x11
  LABELS unit)
