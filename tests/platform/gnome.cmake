# GNOME's custom keybindings: the spelling of chords and accelerators, and the source's edits of
# the keybinding list on a memory settings backend (the installed schemas, no dconf).
quorvane_test(platform_gnome_unit_tests
  SOURCES GnomeKeybindingsTest.cpp GnomeKeybindingHotKeyEventSourceTest.cpp
  LIBS quorvane_platform_gnome PkgConfig::QV_GIO
  LABELS unit)
