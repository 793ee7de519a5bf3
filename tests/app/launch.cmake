# Launch at login and updates: the login items against a real autostart folder (checked by
# desktop-file-validate and started by GLib's launcher), the migration and the models over
# scripted login items, and the updater over a scripted feed (unit); the updater against the
# local backend's release feed (integration).
quorvane_test(launch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XdgAutostartLoginItemsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LaunchAtLoginTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/UpdaterTest.cpp
  LIBS quorvane_launch quorvane_platform_linux quorvane_test_defaults quorvane_resources
  LABELS unit)
target_compile_definitions(launch_tests PRIVATE QUORVANE_INSTALLED_EXECUTABLE="${QUORVANE_INSTALLED_EXECUTABLE}")

quorvane_test(launch_backend_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReleaseFeedBackendTest.cpp
  LIBS quorvane_launch quorvane_test_defaults quorvane_test_localbackend quorvane_resources
  LABELS integration)

# The settings window's launch-at-login, task-bar and update sections, with screenshots in the
# settings tests' folder (build/<preset>/tests/settings).
quorvane_test(launch_sections_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LaunchSectionsTest.cpp
  LIBS quorvane_settings quorvane_launch quorvane_platform_linux quorvane_test_defaults quorvane_resources Qt6::Test
  LABELS unit
  GUI)
target_compile_definitions(launch_sections_tests PRIVATE
  QUORVANE_SETTINGS_SCREENSHOTS="${CMAKE_BINARY_DIR}/tests/settings")

# The same sections inside the real settings window, handed in through its section factories.
quorvane_test(launch_settings_view_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LaunchSectionsInSettingsViewTest.cpp
  LIBS quorvane_settings quorvane_launch quorvane_test_defaults quorvane_resources
  LABELS unit
  GUI
  TIMEOUT 300)

# The installed program (the package) on the test desktop: built with the tests, run by
# scripts/test's package stage with $QUORVANE_INSTALLED_PROGRAM, not by ctest.
add_executable(installed_program_check ${CMAKE_CURRENT_LIST_DIR}/InstalledProgramCheck.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
target_link_libraries(installed_program_check PRIVATE quorvane_test_support quorvane_test_program
                      quorvane_test_x11 quorvane_resources quorvane_warnings Qt6::Widgets)
target_compile_definitions(installed_program_check PRIVATE QUORVANE_TEST_GUI=1
  QUORVANE_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# The real program of this build at its start on a desktop that a deleted build left entries in.
quorvane_test(launch_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LaunchEntriesProgramTest.cpp
  LIBS quorvane_test_program quorvane_platform_linux quorvane_resources
  LABELS desktop
  GUI
  TIMEOUT 120)
