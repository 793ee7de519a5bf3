# Shared models, runtime mode, debug logger and the error contract.
quorvane_test(shared_models_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RewriteConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TranslateLanguageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceInputProcessingActionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ApplicationRuntimeModeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DebugLoggerTest.cpp
  LIBS quorvane_shared
  LABELS unit)

quorvane_test(shared_errors_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BackendAPIErrorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ErrorContractTest.cpp
  LIBS quorvane_shared
  LABELS unit)
