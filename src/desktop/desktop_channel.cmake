# The application side of the "kesh/desktop" channel and the desktop services on
# top of it: shortcuts and the hot key, screenshots and activity reports.
add_library(kesh_desktop_channel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/activity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activity.h
  ${CMAKE_CURRENT_LIST_DIR}/desktop_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_bridge.h
  ${CMAKE_CURRENT_LIST_DIR}/desktop_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_keys.h
  ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshot.h
  ${CMAKE_CURRENT_LIST_DIR}/shortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shortcuts.h
  ${CMAKE_CURRENT_LIST_DIR}/ui_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_hooks.h)
target_link_libraries(kesh_desktop_channel PUBLIC kesh_base kesh_util kesh_i18n kesh_platform Qt6::Gui)
target_link_libraries(kesh_core PUBLIC kesh_desktop_channel)
