quorvane_test(platform_defaults_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DefaultsDatabaseTest.cpp
  LIBS quorvane_platform_linux
  LABELS unit)
