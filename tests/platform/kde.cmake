quorvane_test(platform_kde_unit_tests
  SOURCES KWinModifierOnlyShortcutsTest.cpp KGlobalAccelKeysTest.cpp KdeFactoriesTest.cpp
  LIBS quorvane_platform_kde
  LABELS unit)

# In a headless KWin session (scripts/with-wayland-services kwin); skipped without KWin.
if(TARGET quorvane_test_kwin)
  quorvane_test(platform_kde_wayland_tests
    SOURCES KdeWaylandTest.cpp
    LIBS quorvane_platform_kde quorvane_test_kwin
    LABELS wayland-kwin
    GUI
    TIMEOUT 120)
endif()
