# Real X11 clients under scripts/with-test-services: mousepad (GTK 3), our Qt text target, xterm,
# a clipboard owner, a clipboard manager that fetches every new owner's data at once, and one
# that takes the clipboard over from a program on its way out (SAVE_TARGETS).
quorvane_test(textio_desktop_tests
  SOURCES TextIODesktopTest.cpp
  LIBS quorvane_composition quorvane_textio quorvane_platform_x11 quorvane_platform_linux quorvane_test_x11
  LABELS desktop
  GUI
  TIMEOUT 240)
target_compile_definitions(textio_desktop_tests PRIVATE
  QUORVANE_TEXT_TARGET="$<TARGET_FILE:quorvane_test_text_target>"
  QUORVANE_ACCESSIBLE_PEER="$<TARGET_FILE:quorvane_test_accessible_peer>"
  QUORVANE_CLIPBOARD_OWNER="$<TARGET_FILE:quorvane_test_clipboard_owner>"
  QUORVANE_CLIPBOARD_MANAGER="$<TARGET_FILE:quorvane_test_clipboard_manager>"
  QUORVANE_CLIPBOARD_SAVER="$<TARGET_FILE:quorvane_test_clipboard_saver>"
  QUORVANE_RESTORING_PROGRAM="$<TARGET_FILE:quorvane_test_restoring_program>")
add_dependencies(textio_desktop_tests quorvane_test_text_target quorvane_test_accessible_peer
                 quorvane_test_clipboard_owner quorvane_test_clipboard_manager
                 quorvane_test_clipboard_saver quorvane_test_restoring_program)
# Kate (KDE Frameworks): side panels and a status bar whose objects get the focus events; and
# our own editor that announces such objects' focus on request.
quorvane_test(kde_editor_desktop_tests
  SOURCES KdeEditorCaptureDesktopTest.cpp
  LIBS quorvane_composition quorvane_textio quorvane_platform_x11 quorvane_platform_linux quorvane_test_x11
  LABELS desktop
  GUI
  TIMEOUT 240)
target_compile_definitions(kde_editor_desktop_tests PRIVATE
  QUORVANE_SIDE_PANEL_EDITOR="$<TARGET_FILE:quorvane_test_side_panel_editor>")
add_dependencies(kde_editor_desktop_tests quorvane_test_side_panel_editor)
# The real program over a mousepad that hangs once the first piece of an answer is in.
quorvane_test(hung_editor_program_desktop_tests
  SOURCES HungEditorProgramDesktopTest.cpp
  LIBS quorvane_test_program quorvane_history quorvane_test_x11 quorvane_platform_x11 quorvane_platform_linux
       quorvane_resources
  LABELS desktop
  LOCKS port-8787
  GUI
  TIMEOUT 180)
target_compile_definitions(hung_editor_program_desktop_tests PRIVATE
  QUORVANE_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  QUORVANE_CLIPBOARD_OWNER="$<TARGET_FILE:quorvane_test_clipboard_owner>")
add_dependencies(hung_editor_program_desktop_tests quorvane_test_clipboard_owner)
