# kesh-im-peer: a second IM user in its own process, driving the core library's
# C functions from JSON lines (used by the full-stack tests and benchmarks).
if(NOT TARGET kesh-im-peer)
  add_executable(kesh-im-peer ${CMAKE_CURRENT_LIST_DIR}/im_peer.cpp)
  target_include_directories(kesh-im-peer PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(kesh-im-peer PRIVATE Qt6::Core ${CMAKE_DL_LIBS})
  set_target_properties(kesh-im-peer PROPERTIES AUTOMOC OFF)
endif()
