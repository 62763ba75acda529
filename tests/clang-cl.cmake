# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Configures (never builds) the project as Visual Studio's compiler would see
# it, with LLVM's MSVC-compatible tools (Debian: clang, lld, llvm), for x64 or,
# with -D YESHELLO_MSVC_ARCH=ARM64, for ARM64. Without Microsoft's headers and
# libraries nothing compiles, so CMake is told not to try; what it would hand
# cl.exe and link.exe can be read back through its File API.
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

find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
set(CMAKE_CXX_COMPILER "${CMAKE_C_COMPILER}")
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 REQUIRED)

set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_CXX_COMPILER_WORKS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
