quorvane_test(platform_keycode_tests
  SOURCES NativeKeyCodesTest.cpp
  LIBS quorvane_platform_x11
  LABELS unit)
