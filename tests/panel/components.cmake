# The panel's painted components: step slider, value label window, hover delay and tooltip,
# drag handle, processing thumb, waveform and voice control bar; and their pictures
# (components-*.png, a gallery of scripts/gallery).
quorvane_test(panel_components_test
  SOURCES
    components/StepSliderTest.cpp
    components/SliderValueLabelPanelTest.cpp
    components/HoverDelayTest.cpp
    components/DragHandleTest.cpp
    components/ProcessingCapsuleThumbTest.cpp
    components/VoiceInputWaveformTest.cpp
    components/VoiceInputControlBarTest.cpp
  LIBS quorvane_panel_ui
  LABELS unit GUI)

quorvane_gallery(panel_components_gallery
  SOURCES components/ComponentGallery.cpp
  LIBS quorvane_panel_ui)

# On a real X server: the value label window lets clicks through to the window below, stays
# above it, and never moves the input focus.
quorvane_test(panel_components_desktop_test
  SOURCES components/SliderValueLabelDesktopTest.cpp
  LIBS quorvane_panel_ui PkgConfig::QV_X11
  LABELS desktop GUI)
