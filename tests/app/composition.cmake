# The composition root: the unit-test mode builds every service over the isolated platform
# without a display, a bus or a keyring; the shared() accessors return the root's parts.
quorvane_test(composition_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CompositionRootTest.cpp
  LIBS quorvane_composition quorvane_platform_linux
  LABELS unit
  GUI)
