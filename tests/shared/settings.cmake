# A second process for the tests that need one (restart, no Secret Service).
add_executable(quorvane_settings_probe ${CMAKE_CURRENT_LIST_DIR}/SettingsProbe.cpp)
target_link_libraries(quorvane_settings_probe
  PRIVATE quorvane_composition quorvane_shared quorvane_platform_linux quorvane_warnings)

quorvane_test(shared_keyring_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecretServiceTest.cpp ${CMAKE_SOURCE_DIR}/tests/faults/TestKeyring.cpp
          ${CMAKE_SOURCE_DIR}/tests/faults/TestKeyring.h
  LIBS quorvane_shared quorvane_platform_linux Qt6::DBus
  LABELS keyring
  TIMEOUT 180)
target_include_directories(shared_keyring_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/faults)
target_compile_definitions(shared_keyring_tests PRIVATE
  QUORVANE_SETTINGS_PROBE="$<TARGET_FILE:quorvane_settings_probe>")
add_dependencies(shared_keyring_tests quorvane_settings_probe)

quorvane_test(shared_credential_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CredentialStoreTest.cpp
  LIBS quorvane_shared
  LABELS unit)

quorvane_test(shared_settings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppSettingsTest.cpp
  LIBS quorvane_shared quorvane_test_defaults
  LABELS unit)

quorvane_test(shared_unit_test_mode_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UnitTestModeTest.cpp
  LIBS quorvane_composition quorvane_shared quorvane_platform_linux
  LABELS unit)

quorvane_test(shared_settings_process_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsProcessTest.cpp
  LIBS quorvane_shared quorvane_platform_linux
  LABELS integration)
target_compile_definitions(shared_settings_process_tests PRIVATE
  QUORVANE_SETTINGS_PROBE="$<TARGET_FILE:quorvane_settings_probe>")
add_dependencies(shared_settings_process_tests quorvane_settings_probe)
