quorvane_test(platform_x11_tests
  SOURCES SyntheticKeyLedgerTest.cpp
  LIBS quorvane_platform_x11
  LABELS unit)
