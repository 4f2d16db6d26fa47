# Configures the project with MARLET_BUILD_TESTS off and GoogleTest hidden,
# in a folder of its own, and checks that the build holds the library, its
# programs and the staging tree, and none of the tests or their helpers.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P build_without_tests.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -DMARLET_BUILD_TESTS=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring without tests failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target help
                RESULT_VARIABLE result OUTPUT_VARIABLE targets)
set(problems "")
foreach(wanted marlet ptpd_wrapper marlet-reference-host korelocations marlet-stage)
  if(NOT targets MATCHES "\\.\\.\\. ${wanted}\n")
    string(APPEND problems "target ${wanted} is missing\n")
  endif()
endforeach()
foreach(unwanted marlet_test_support marlet-test-daemon marlet_test_host plugin_exports_test)
  if(targets MATCHES "\\.\\.\\. ${unwanted}\n")
    string(APPEND problems "target ${unwanted} is there\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
