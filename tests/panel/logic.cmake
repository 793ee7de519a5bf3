# The panel's headless logic: selection context, presentation coordinator, rewrite defaults and
# panel scale, the view model; and the generation action against the local backend.
quorvane_test(panel_logic_unit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SelectionContextTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PresentationCoordinatorTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RewriteDefaultsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RewritePanelViewModelTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/GenerationActionTest.cpp
  LIBS quorvane_panel quorvane_textio quorvane_test_defaults quorvane_test_analytics
  LABELS unit
  GUI)

quorvane_test(panel_generation_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GenerationActionBackendTest.cpp
  LIBS quorvane_panel quorvane_textio quorvane_test_textio quorvane_test_defaults
       quorvane_test_analytics quorvane_test_localbackend
  LABELS integration
  GUI)
