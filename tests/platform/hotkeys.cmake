quorvane_test(platform_keycode_tests
  SOURCES NativeKeyCodesTest.cpp
  LIBS quorvane_platform
  LABELS unit)
