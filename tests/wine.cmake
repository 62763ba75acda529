# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Readies the tests' Wine prefix before the cases and stops its server after
# them, or makes a prefix, its registry saved, for others to start from:
#   cmake -D WINE=... -D WINESERVER=... -D PREFIX=... -D ACTION=start|stop|template -P wine.cmake
# A server started by the first case would hand Wine's background processes
# its descriptors, holding its pipes open; it stops a minute after the last.
cmake_minimum_required(VERSION 3.25...3.31)

set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} -all)

if(ACTION STREQUAL "stop")
  execute_process(COMMAND "${WINESERVER}" -k)
  return()
endif()
if(ACTION STREQUAL "template")
  # The server writes the registry to the prefix when it ends, on its own,
  # a few seconds after the last process.
  file(REMOVE_RECURSE "${PREFIX}")
  file(MAKE_DIRECTORY "${PREFIX}")
  execute_process(COMMAND "${WINE}" wineboot -i
    OUTPUT_FILE "${PREFIX}.log" ERROR_FILE "${PREFIX}.log" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${WINESERVER}" -w COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

# A server left from an earlier run would not take the persistent flag.
execute_process(COMMAND "${WINESERVER}" -k ERROR_QUIET)

# Creating a prefix takes seconds and writes its news to stderr: keep that in
# a log rather than on any pipe of the caller's.
file(MAKE_DIRECTORY "${PREFIX}")
foreach(step IN ITEMS "${WINESERVER};-p60" "${WINE};wineboot;-i")
  execute_process(
    COMMAND ${step}
    OUTPUT_FILE "${PREFIX}.log" ERROR_FILE "${PREFIX}.log" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
