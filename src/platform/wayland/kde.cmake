# The KDE Plasma (KWin 5.27) part of the Wayland platform: hot keys through kglobalaccel and
# KWin's modifier-only shortcut, the application in front through a KWin script. Everything
# goes over the session bus, so it needs no Wayland library of its own.
file(GLOB platform_kde_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/KWin*.cpp ${CMAKE_CURRENT_LIST_DIR}/KWin*.h
     ${CMAKE_CURRENT_LIST_DIR}/KGlobalAccel*.cpp ${CMAKE_CURRENT_LIST_DIR}/KGlobalAccel*.h)
add_library(quorvane_platform_kde STATIC ${platform_kde_sources})
target_link_libraries(quorvane_platform_kde
  PUBLIC quorvane_platform Qt6::DBus
  PRIVATE quorvane_warnings)
