# Subsystem 3, the IM core binding: the bridging messenger, the channel bridge,
# the native core calls with their ports, the dispatch table and the bindings of
# the core's 119 C functions (both generated from openim_functions.def and
# openim_dispatch.def).
add_library(kesh_im_binding STATIC
  ${CMAKE_CURRENT_LIST_DIR}/arena_strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arena_strings.h
  ${CMAKE_CURRENT_LIST_DIR}/desktop_im_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_im_binding.h
  ${CMAKE_CURRENT_LIST_DIR}/native_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_library.h
  ${CMAKE_CURRENT_LIST_DIR}/openim_bindings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openim_bindings.h
  ${CMAKE_CURRENT_LIST_DIR}/openim_channel_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openim_channel_bridge.h
  ${CMAKE_CURRENT_LIST_DIR}/openim_core_api.h
  ${CMAKE_CURRENT_LIST_DIR}/openim_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openim_dispatch.def
  ${CMAKE_CURRENT_LIST_DIR}/openim_dispatch.h
  ${CMAKE_CURRENT_LIST_DIR}/openim_error.h
  ${CMAKE_CURRENT_LIST_DIR}/openim_functions.def
  ${CMAKE_CURRENT_LIST_DIR}/openim_listener_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openim_native.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openim_native.h
)
target_link_libraries(kesh_im_binding PUBLIC kesh_base PRIVATE kesh_util openim_client ${CMAKE_DL_LIBS})
target_link_libraries(kesh_core PUBLIC kesh_im_binding)
