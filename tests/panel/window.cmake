# The floating panel's window side: geometry and scale tables, the controller on a scripted
# window support, the gallery of screenshots (panel-window-*.png beside the test binary), and
# the panel over a real application under Xvfb with openbox.
quorvane_test(panel_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/FloatingPanelGeometryTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window/FloatingPanelControllerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window/RewritePanelViewTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window/PanelWindowTestSupport.h
  LIBS quorvane_panel_ui quorvane_test_defaults quorvane_test_textio
  LABELS unit
  GUI)
target_include_directories(panel_window_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

quorvane_test(panel_window_gallery_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/PanelGalleryTest.cpp
  LIBS quorvane_panel_ui quorvane_test_defaults quorvane_test_textio
  LABELS unit
  GUI)
target_include_directories(panel_window_gallery_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

quorvane_test(panel_window_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/PanelWindowDesktopTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window/XTestPointer.cpp ${CMAKE_CURRENT_LIST_DIR}/window/XTestPointer.h
  LIBS quorvane_panel_ui quorvane_platform_x11 quorvane_platform_linux quorvane_test_defaults
       quorvane_test_textio quorvane_test_x11 quorvane_test_atspi PkgConfig::QV_X11 Qt6::DBus
  LABELS desktop
  GUI
  TIMEOUT 240)
target_include_directories(panel_window_desktop_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
