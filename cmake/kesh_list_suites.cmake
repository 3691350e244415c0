# Run by CTest (script mode): writes <out> with one add_test per suite that
# <exe> lists. A program that cannot list its tests becomes one failing test,
# so the fault shows in the run instead of its tests silently missing.
function(kesh_list_suites exe target label workdir out)
  set(platform "$ENV{QT_QPA_PLATFORM}")
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors
    RESULT_VARIABLE rc TIMEOUT 60)
  if(platform STREQUAL "")
    unset(ENV{QT_QPA_PLATFORM})
  else()
    set(ENV{QT_QPA_PLATFORM} "${platform}")
  endif()
  set(props "LABELS [==[${label}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen")
  if(NOT rc EQUAL 0)
    file(WRITE "${out}"
"add_test([==[${target}.listing]==] [==[${exe}]==] --gtest_list_tests)
set_tests_properties([==[${target}.listing]==] PROPERTIES ${props} WORKING_DIRECTORY [==[${workdir}]==])
")
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with a dot (a typed or
    # parameterised suite adds a comment); case lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite ${CMAKE_MATCH_1})
      string(APPEND script
"add_test([==[${target}.${suite}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])
set_tests_properties([==[${target}.${suite}]==] PROPERTIES ${props} WORKING_DIRECTORY [==[${workdir}]==])
")
    endif()
  endforeach()
  file(WRITE "${out}" "${script}")
endfunction()
