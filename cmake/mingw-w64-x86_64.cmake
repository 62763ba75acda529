# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-win32) and runs what it builds under Wine. The plain
# compiler name may point at the -posix one, which links winpthreads in:
# configure stops unless the compiler is the win32 one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${triple}-g++-win32)
endif()
set(CMAKE_RC_COMPILER ${triple}-windres)

execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -v ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed OR NOT said MATCHES "\nThread model: win32\n")
  string(REGEX MATCH "Thread model: [^\n]*" model "${said}")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} is not the win32 thread model: ${model}${failed} "
    "(Debian: g++-mingw-w64-x86-64-win32)")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CMAKE_CROSSCOMPILING_EMULATOR wine)
