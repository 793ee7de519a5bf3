# Microphone devices, audio capture, the recorder and the voice session.
add_library(quorvane_test_pulse_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/PulseTestPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/PulseTestPeer.h)
target_link_libraries(quorvane_test_pulse_peer PUBLIC quorvane_test_support Qt6::Core PRIVATE quorvane_warnings)

quorvane_test(voice_capture_audio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PulseMicrophoneDevicesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VoiceInputAudioCaptureTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VoiceInputRecorderAudioTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VoiceInputSoundFeedbackTest.cpp
  LIBS quorvane_voice quorvane_platform_linux quorvane_test_pulse_peer quorvane_test_defaults
  LABELS audio
  TIMEOUT 180)

quorvane_test(voice_recorder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceInputRecorderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedAudioCapture.h
          ${CMAKE_CURRENT_LIST_DIR}/Pcm16kConverterTest.cpp
  LIBS quorvane_voice quorvane_test_defaults quorvane_test_analytics
  LABELS unit)

quorvane_test(voice_session_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceInputSessionModelTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VoiceInputSessionFixture.h
          ${CMAKE_CURRENT_LIST_DIR}/ScriptedVoiceRealtimeClient.h
  LIBS quorvane_voice quorvane_test_defaults quorvane_test_analytics quorvane_test_ai
  LABELS unit)

# The whole session against the virtual microphone, the local backend and mousepad.
quorvane_test(voice_session_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceSessionDesktopTest.cpp
  LIBS quorvane_composition quorvane_voice quorvane_platform_x11 quorvane_platform_linux quorvane_test_pulse_peer
       quorvane_test_defaults quorvane_test_analytics quorvane_test_ai quorvane_test_localbackend
  LABELS desktop audio
  GUI
  TIMEOUT 240)

quorvane_test(voice_processor_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceInputAIProcessorTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedVoiceRealtimeClient.h
  LIBS quorvane_voice quorvane_test_defaults quorvane_test_analytics quorvane_test_ai
  LABELS unit)
