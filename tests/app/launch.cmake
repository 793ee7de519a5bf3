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
