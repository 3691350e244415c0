# cmake -DGRAPH=<file> -P check_link_graph.cmake
# Checks a link graph written at configure time (or a hand-written one): no
# headless root reaches the forbidden target and no cycle among own targets.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/KeshLinkChecks.cmake)
if(NOT GRAPH OR NOT EXISTS "${GRAPH}")
  message(FATAL_ERROR "No link graph at '${GRAPH}'")
endif()
include(${GRAPH})
set(errors "")
kesh_check_fence(errors ${KESH_GRAPH_FORBIDDEN} ${KESH_GRAPH_ROOTS})
kesh_check_no_cycle(errors)
if(errors)
  list(JOIN errors "\n  " lines)
  message(FATAL_ERROR "Link graph check failed:\n  ${lines}")
endif()
list(LENGTH KESH_GRAPH_ROOTS roots)
list(LENGTH KESH_GRAPH_OWN own)
message(STATUS "Link graph sound: ${roots} headless roots free of ${KESH_GRAPH_FORBIDDEN}, no cycle among ${own} targets")
