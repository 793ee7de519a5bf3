# The settings window's editors: their rules (unit) and their widgets under the offscreen
# platform with screenshots (unit, GUI); the exact-text editor of the shared kit with them.
quorvane_test(settings_editor_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EditorRulesTest.cpp
  LIBS quorvane_settings_logic quorvane_test_defaults quorvane_resources
  LABELS unit)

quorvane_test(ui_exact_text_edit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExactTextEditTest.cpp
  LIBS quorvane_ui
  LABELS unit
  GUI)

quorvane_test(settings_editor_view_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EditorSectionsTest.cpp
  LIBS quorvane_settings quorvane_test_defaults quorvane_resources
  LABELS unit
  GUI
  TIMEOUT 300)
