# GNOME's custom keybindings: the spelling of chords and accelerators, and the source's edits of
# the keybinding list on a memory settings backend (the installed schemas, no dconf).
quorvane_test(platform_gnome_unit_tests
  SOURCES GnomeKeybindingsTest.cpp GnomeKeybindingHotKeyEventSourceTest.cpp
  LIBS quorvane_platform_gnome PkgConfig::QV_GIO
  LABELS unit)

# The application in front from AT-SPI on the test desktop, checked against the window manager.
quorvane_test(platform_atspi_window_system_desktop_tests
  SOURCES AtSpiWindowSystemDesktopTest.cpp
  LIBS quorvane_platform_gnome quorvane_platform_linux quorvane_platform_x11
  LABELS desktop
  GUI
  TIMEOUT 120)

# The same on GNOME's compositor, with Wayland-native windows.
quorvane_test(platform_atspi_window_system_gnome_tests
  SOURCES AtSpiWindowSystemGnomeTest.cpp
  LIBS quorvane_platform_gnome quorvane_platform_linux quorvane_test_wayland
  LABELS wayland-gnome
  TIMEOUT 120)

# GNOME's key poster in the mutter session of scripts/with-wayland-services (label wayland-gnome;
# skipped outside it), and the keys the user holds as AT-SPI reports them. Its pastes into Qt and
# mousepad are the Wayland key poster tests'.
quorvane_test(platform_gnome_tests
  SOURCES MutterRemoteDesktopTest.cpp
  LIBS quorvane_platform_gnome quorvane_platform_linux quorvane_test_wayland Qt6::DBus
  LABELS wayland-gnome
  TIMEOUT 120)
target_compile_definitions(platform_gnome_tests PRIVATE
  QUORVANE_WAYLAND_EDITOR="$<TARGET_FILE:quorvane_wayland_editor>")

# XWayland's clipboard as mutter relays it to Wayland clients: a write waited for is what a Ctrl+V
# posted at once pastes into the Wayland-native test editor.
quorvane_test(platform_x11_pasteboard_gnome_tests
  SOURCES X11PasteboardGnomeTest.cpp
  LIBS quorvane_platform_x11 quorvane_platform_gnome quorvane_test_wayland Qt6::DBus
  LABELS wayland-gnome
  GUI
  ENVIRONMENT QT_QPA_PLATFORM=xcb
  TIMEOUT 120)
target_compile_definitions(platform_x11_pasteboard_gnome_tests PRIVATE
  QUORVANE_WAYLAND_EDITOR="$<TARGET_FILE:quorvane_wayland_editor>")
