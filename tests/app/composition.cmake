# The composition root: the unit-test mode builds every service over the isolated platform
# without a display, a bus or a keyring; the shared() accessors return the root's parts.
quorvane_test(composition_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CompositionRootTest.cpp
  LIBS quorvane_composition quorvane_platform_linux
  LABELS unit
  GUI)

# The command line: the table of arguments, and the built program answering them with no display.
quorvane_test(command_line_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp
  LIBS quorvane_program quorvane_resources
  LABELS unit)

quorvane_test(command_line_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommandLineProgramTest.cpp
  LIBS Qt6::Network
  LABELS integration)
target_compile_definitions(command_line_program_tests PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
add_dependencies(command_line_program_tests quorvane)

# The whole program's composition in the normal mode on the test desktop: the paste stream's
# window and cancellation, the about page's opener, what is made only when shown, the teardown.
quorvane_test(program_composition_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramCompositionDesktopTest.cpp
  LIBS quorvane_program quorvane_test_program quorvane_test_x11 quorvane_platform_x11 quorvane_platform_linux
       quorvane_resources
  LABELS desktop
  LOCKS port-8787
  GUI
  TIMEOUT 180)
target_compile_definitions(program_composition_desktop_tests PRIVATE
  QUORVANE_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  QUORVANE_KEY_TARGET="$<TARGET_FILE:quorvane_key_target>")
add_dependencies(program_composition_desktop_tests quorvane_key_target)

# The program's paste stream as a user meets it: a turn to another editor while the answer streams.
quorvane_test(paste_stream_program_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PasteStreamProgramDesktopTest.cpp
  LIBS quorvane_test_program quorvane_history quorvane_test_x11 quorvane_platform_x11 quorvane_platform_linux
       quorvane_resources
  LABELS desktop
  LOCKS port-8787
  GUI
  TIMEOUT 180)
target_compile_definitions(paste_stream_program_desktop_tests PRIVATE
  QUORVANE_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# The program's composition in the unit-test mode: made and torn down twice over the isolated root.
quorvane_test(program_composition_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramCompositionTest.cpp
  LIBS quorvane_program quorvane_platform_linux quorvane_resources
  LABELS unit
  GUI)

# The real program's first steps on the test desktop: a callback URL gone from its command line,
# Qt's own options taken, no core file, upload files a crash left swept.
quorvane_test(program_start_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramStartDesktopTest.cpp
  LIBS quorvane_test_program quorvane_resources
  LABELS desktop
  GUI
  TIMEOUT 180)
target_compile_definitions(program_start_desktop_tests PRIVATE QUORVANE_PROGRAM_PATH="$<TARGET_FILE:quorvane>")
add_dependencies(program_start_desktop_tests quorvane)
