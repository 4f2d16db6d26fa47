# Precompiled headers.  GoogleTest's header and the standard library behind
# it are most of what a test file costs to compile, so the test executables
# share one precompiled copy of them: the object library of the tests' main
# compiles it and every test executable reuses it (REUSE_FROM).  The libraries are left alone:
# Thrift and Boost reach only a handful of their files, a few seconds of
# the build.
#
# A shared header is only valid with the same compiler flags, which holds
# here: the flags are set for the whole build (warnings, sanitizers), the
# host compiles as an executable does (-fPIE, not a library's -fPIC), it
# defines no macros of its own, and the tests' own definitions do not reach
# the headers below.  GCC checks this (-Winvalid-pch, an error under
# -Werror); clang refuses a header whose command-line macros differ at all,
# so with clang the tests compile without one.
option(MARLET_PCH "Compile the tests with a shared precompiled header" ON)

set(MARLET_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <chrono> <cstring> <fstream> <functional> <sstream> <string> <thread> <vector>)
function(marlet_test_pch_enabled result)
  if(MARLET_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

# marlet_test_pch_host(TARGET): the object library TARGET compiles the
# shared header, with the code model of the executables that reuse it.
function(marlet_test_pch_host target)
  marlet_test_pch_enabled(enabled)
  if(NOT enabled)
    return()
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  target_precompile_headers(${target} PRIVATE ${MARLET_TEST_PCH_HEADERS})
  set_property(GLOBAL PROPERTY MARLET_TEST_PCH_HOST ${target})
endfunction()

# marlet_test_pch(TARGET): the gtest executable TARGET reuses the header.
function(marlet_test_pch target)
  marlet_test_pch_enabled(enabled)
  get_property(host GLOBAL PROPERTY MARLET_TEST_PCH_HOST)
  if(enabled AND host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

# marlet_test_pch_objects(TARGET): the object library TARGET of test helpers
# reuses the header, compiled with the code model of the executables that
# link it (as the header's host is).
function(marlet_test_pch_objects target)
  marlet_test_pch_enabled(enabled)
  get_property(host GLOBAL PROPERTY MARLET_TEST_PCH_HOST)
  if(enabled AND host)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()
