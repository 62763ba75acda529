# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Installs what the tests need, then builds and tests every configuration CI
# holds the project to, and the release (from the last commit). The last line
# it prints is its verdict:
#   cmake -P cmake/ci.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/deps.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(passed "")
function(step name)
  message(STATUS "${name}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${root}" RESULT_VARIABLE failed)
  if(failed)
    list(JOIN passed ", " passed)
    message(FATAL_ERROR "FAILED: ${name} (see above); passed before it: ${passed}")
  endif()
  set(passed ${passed} "${name}" PARENT_SCOPE)
endfunction()

foreach(workflow IN ITEMS ci ci-dynamic ci-sanitize ci-windows)
  step("workflow ${workflow}" "${CMAKE_COMMAND}" --workflow --preset ${workflow})
endforeach()
step("release check" "${CMAKE_COMMAND}" -P "${root}/tests/release-check.cmake")
list(JOIN passed ", " passed)
message(NOTICE "PASSED: ${passed}")
