# Builds each include probe and checks its outcome.
#   cmake -DBUILD_DIR=... -DPROBES="name|header|builds;..." -P include_boundaries.cmake
# A probe expected not to build must fail on its header not being found,
# not on anything else.
set(failures "")
foreach(probe IN LISTS PROBES)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 name)
  list(GET fields 1 header)
  list(GET fields 2 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${name}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${header}: No such file or directory" missing)
  if(expected STREQUAL "builds" AND NOT result EQUAL 0)
    string(APPEND failures "${name}: ${header} should compile and does not:\n${output}\n")
  elseif(expected STREQUAL "hidden" AND result EQUAL 0)
    string(APPEND failures "${name}: ${header} should not be found and is\n")
  elseif(expected STREQUAL "hidden" AND missing EQUAL -1)
    string(APPEND failures "${name}: failed, but not on a missing ${header}:\n${output}\n")
  else()
    message(STATUS "${name}: ${header} ${expected} as expected")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
