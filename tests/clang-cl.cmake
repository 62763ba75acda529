# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Configures (never builds) the project as MSVC would see it, with LLVM's
# MSVC-compatible tools, for x64 or (YESHELLO_MSVC_ARCH=ARM64) ARM64: without
# Microsoft's headers nothing compiles, so the File API tells what cl.exe and
# link.exe would be handed.
set(YESHELLO_MSVC_ARCH x64 CACHE STRING "Target architecture: x64 or ARM64")
set(triples x64 x86_64-pc-windows-msvc ARM64 aarch64-pc-windows-msvc)
list(FIND triples "${YESHELLO_MSVC_ARCH}" at)
if(at LESS 0)
  message(FATAL_ERROR "YESHELLO_MSVC_ARCH must be x64 or ARM64, not '${YESHELLO_MSVC_ARCH}'")
endif()
math(EXPR at "${at} + 1")
list(GET triples ${at} triple)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${YESHELLO_MSVC_ARCH})
# CMake 3.25 hands CMAKE_<LANG>_COMPILER_TARGET to clang-cl only when it
# detects the compiler, not in its checks or the build.
set(CMAKE_C_FLAGS_INIT --target=${triple})
set(CMAKE_CXX_FLAGS_INIT --target=${triple})

# Debian installs some of them with a version suffix only (clang-cl-<N>).
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/deps.cmake")
foreach(pair IN ITEMS CMAKE_C_COMPILER=clang-cl CMAKE_LINKER=lld-link CMAKE_AR=llvm-lib
                      CMAKE_RC_COMPILER=llvm-rc CMAKE_MT=llvm-mt)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 variable)
  list(GET pair 1 name)
  if(NOT ${variable})
    yeshello_find_tool(${variable} ${name})
    if(NOT ${variable})
      message(FATAL_ERROR "${name} is not installed (Debian: clang, lld, llvm)")
    endif()
  endif()
endforeach()
set(CMAKE_CXX_COMPILER "${CMAKE_C_COMPILER}")

set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_CXX_COMPILER_WORKS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
