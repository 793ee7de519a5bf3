# The panel's painted components: step slider, value label window, hover delay and tooltip,
# drag handle, processing thumb, waveform and voice control bar; and their screenshots
# (components-*.png beside the test binary).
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

quorvane_test(panel_components_screenshots_test
  SOURCES components/ComponentScreenshotsTest.cpp
  LIBS quorvane_panel_ui
  LABELS unit GUI)
