quorvane_test(platform_url_opener_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UrlOpenerTest.cpp
  LIBS quorvane_platform
  LABELS unit)
