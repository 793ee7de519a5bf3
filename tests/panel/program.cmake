# The rewrite panel in the real program over mousepad, signed in to the local backend on port
# 8787 (where the development build looks for it); screenshots (rewrite-panel-program-*.png)
# beside the test binary.
quorvane_test(panel_program_desktop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/program/RewritePanelProgramDesktopTest.cpp
  LIBS quorvane_test_program quorvane_platform_x11 quorvane_platform_linux quorvane_resources quorvane_test_x11
       PkgConfig::QV_X11
  LABELS desktop
  LOCKS port-8787
  GUI
  TIMEOUT 300)
target_compile_definitions(panel_program_desktop_test PRIVATE
  QUORVANE_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
