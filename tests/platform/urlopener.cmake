quorvane_test(platform_url_opener_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UrlOpenerTest.cpp
  LIBS quorvane_platform
  LABELS unit)

quorvane_test(platform_desktop_url_opener_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopUrlOpenerTest.cpp
  LIBS quorvane_platform_linux
  LABELS unit
  GUI)
