# Launch at login and updates: the login items against a real autostart folder (checked by
# desktop-file-validate and started by GLib's launcher), the migration and the models over
# scripted login items, and the updater over a scripted feed (unit); the updater against the
# local backend's release feed (integration).
quorvane_test(launch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XdgAutostartLoginItemsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LaunchAtLoginTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/UpdaterTest.cpp
  LIBS quorvane_launch quorvane_platform_linux quorvane_test_defaults quorvane_resources
  LABELS unit)

quorvane_test(launch_backend_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReleaseFeedBackendTest.cpp
  LIBS quorvane_launch quorvane_test_defaults quorvane_test_localbackend quorvane_resources
  LABELS integration)

# The settings window's launch-at-login, task-bar and update sections, with screenshots in the
# settings tests' folder (build/<preset>/tests/settings).
quorvane_test(launch_sections_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LaunchSectionsTest.cpp
  LIBS quorvane_settings quorvane_launch quorvane_test_defaults quorvane_resources Qt6::Test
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
