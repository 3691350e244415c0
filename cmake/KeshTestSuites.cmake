# One CTest test per GoogleTest suite: each test program starts once per suite
# instead of once per case (under the sanitizers a start costs about half a
# second of CPU). Suites are listed when CTest starts and listed again only
# after the program changes, so a build never runs a sanitized test program.
set(kesh_list_suites_script ${CMAKE_CURRENT_LIST_DIR}/kesh_list_suites.cmake)

# kesh_add_suites(<target> <label>): registers the suites of <target>, named
# "<target>.<Suite>", run in the target's build folder with <label>.
function(kesh_add_suites target label)
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(NOT EXISTS \"${listed}\" OR \"$<TARGET_FILE:${target}>\" IS_NEWER_THAN \"${listed}\")
  include(\"${kesh_list_suites_script}\")
  kesh_list_suites(\"$<TARGET_FILE:${target}>\" \"${target}\" \"${label}\" \"${CMAKE_CURRENT_BINARY_DIR}\" \"${listed}\")
endif()
include(\"${listed}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
