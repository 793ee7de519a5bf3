quorvane_test(shared_analytics_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AnalyticsServiceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AnalyticsEventTest.cpp
  LIBS quorvane_shared quorvane_test_analytics quorvane_platform_linux
  LABELS unit)

quorvane_test(shared_analytics_batch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AnalyticsBatchClientTest.cpp
  LIBS quorvane_shared quorvane_test_localbackend quorvane_platform_linux
  LABELS integration)
