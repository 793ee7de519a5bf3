# The tray program: its rules as tables, the interaction model over a scripted hot-key source,
# the windows and tray menu over a scripted session (with screenshots), the single-instance
# channel over real sockets, and the real `quorvane` binary started as a user would.
quorvane_test(shell_tests
  SOURCES ShellRoutingTest.cpp ShellInteractionModelTest.cpp FakeHotKeyEventSource.h
  LIBS quorvane_app quorvane_platform_linux quorvane_resources
  LABELS unit)

quorvane_test(shell_windows_tests
  SOURCES ShellWindowsTest.cpp FakeHotKeyEventSource.h
  LIBS quorvane_app quorvane_platform_linux quorvane_resources
  LABELS unit
  GUI)
target_compile_definitions(shell_windows_tests PRIVATE QUORVANE_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

add_executable(quorvane_instance_peer InstancePeer.cpp)
target_link_libraries(quorvane_instance_peer PRIVATE quorvane_app quorvane_warnings)

quorvane_test(shell_instance_tests
  SOURCES InstanceChannelTest.cpp
  LIBS quorvane_app quorvane_resources
  LABELS integration)
target_compile_definitions(shell_instance_tests PRIVATE
  QUORVANE_INSTANCE_PEER="$<TARGET_FILE:quorvane_instance_peer>")
add_dependencies(shell_instance_tests quorvane_instance_peer)

quorvane_test(shell_program_tests
  SOURCES ShellProgramTest.cpp
  LIBS Qt6::Network
  LABELS integration)
target_compile_definitions(shell_program_tests PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
add_dependencies(shell_program_tests quorvane)

# The real program on the desktop. The end-to-end test needs the local backend on port 8787,
# where the development build looks for it: one such test at a time (resource lock).
quorvane_test(shell_desktop_tests
  SOURCES ShellDesktopTest.cpp
  LIBS quorvane_test_program quorvane_history quorvane_platform_x11 quorvane_platform_linux quorvane_resources
       quorvane_test_x11
  LABELS desktop
  LOCKS port-8787
  GUI
  TIMEOUT 300)
target_compile_definitions(shell_desktop_tests PRIVATE
  QUORVANE_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  QUORVANE_CLIPBOARD_OWNER="$<TARGET_FILE:quorvane_test_clipboard_owner>")
add_dependencies(shell_desktop_tests quorvane_test_clipboard_owner)

# The tray menu's check for updates in the real program, over trayer and the local backend's
# release feed (port 8787, as the development build looks for it), with screenshots.
quorvane_test(shell_update_check_tests
  SOURCES UpdateCheckProgramTest.cpp
  LIBS quorvane_test_program quorvane_resources quorvane_test_x11
  LABELS desktop
  LOCKS port-8787
  GUI
  TIMEOUT 180)
target_compile_definitions(shell_update_check_tests PRIVATE QUORVANE_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
