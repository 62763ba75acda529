# Installs what the tests need, then builds and tests every configuration CI
# holds the project to, and the release (from the last commit). The last line
# it prints is its verdict:
#   cmake -P cmake/ci.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/deps.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(steps
  "workflow ci|${CMAKE_COMMAND};--workflow;--preset;ci"
  "workflow ci-dynamic|${CMAKE_COMMAND};--workflow;--preset;ci-dynamic"
  "workflow ci-sanitize|${CMAKE_COMMAND};--workflow;--preset;ci-sanitize"
  "workflow ci-windows|${CMAKE_COMMAND};--workflow;--preset;ci-windows"
  "release check|${CMAKE_COMMAND};-P;${CMAKE_CURRENT_LIST_DIR}/release-check.cmake")
set(passed "")
foreach(step IN LISTS steps)
  string(REGEX REPLACE "\\|.*" "" name "${step}")
  string(REGEX REPLACE "^[^|]*\\|" "" command "${step}")
  message(STATUS "${name}")
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${root}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "FAILED: ${name} (see above); passed before it: ${passed}")
  endif()
  list(APPEND passed "${name}")
endforeach()
list(JOIN passed ", " passed)
message(NOTICE "PASSED: ${passed}")
