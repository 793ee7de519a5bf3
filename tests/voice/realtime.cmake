# Realtime speech: the WebSocket codec, the protocol and the client (unit), and the client
# against the local backend and against Qt's own WebSocket server as an independent peer
# (integration).
quorvane_test(voice_realtime_unit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebSocketFrameTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SpeechRealtimeProtocolTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SpeechRealtimeClientTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedRealtimeTransport.h
  LIBS quorvane_voice
  LABELS unit)

# Qt's WebSocket server is the independent peer of the integration tests only; the program
# itself speaks WebSocket through its own client.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebSockets)
quorvane_test(voice_realtime_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpeechRealtimeIntegrationTest.cpp ${CMAKE_CURRENT_LIST_DIR}/QtWebSocketPeer.h
  LIBS quorvane_voice quorvane_test_localbackend quorvane_test_defaults quorvane_test_analytics Qt6::WebSockets
  LABELS integration)
