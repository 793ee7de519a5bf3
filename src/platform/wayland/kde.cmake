# The KDE Plasma (KWin 5.27) part of the Wayland platform: hot keys through kglobalaccel and
# KWin's modifier-only shortcut, the application in front through a KWin script. Everything
# goes over the session bus, so it needs no Wayland library of its own.
add_library(quorvane_platform_kde STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KGlobalAccelHotKeyEventSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KGlobalAccelHotKeyEventSource.h
  ${CMAKE_CURRENT_LIST_DIR}/KGlobalAccelKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KGlobalAccelKeys.h
  ${CMAKE_CURRENT_LIST_DIR}/KWinModifierOnlyShortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KWinModifierOnlyShortcuts.h
  ${CMAKE_CURRENT_LIST_DIR}/KWinWindowSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KWinWindowSystem.h)
target_link_libraries(quorvane_platform_kde
  PUBLIC quorvane_platform Qt6::DBus
  PRIVATE quorvane_warnings)
