# Installs what the tests need, then builds and tests every configuration CI
# holds the project to, and the release (from the last commit):
#   cmake -P cmake/ci.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/deps.cmake")

foreach(workflow IN ITEMS ci ci-dynamic ci-sanitize ci-windows)
  message(STATUS "Workflow ${workflow}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --workflow --preset ${workflow}
    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/.."
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

message(STATUS "Release: reproducible, signed, and tested as it ships")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -P "${CMAKE_CURRENT_LIST_DIR}/release-check.cmake"
  COMMAND_ERROR_IS_FATAL ANY)
