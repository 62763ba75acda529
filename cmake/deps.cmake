# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Finds the tools that the tests (or, with -D FOR=bench, the benchmark; with
# -D FOR=release, the release) need. As root on Debian it installs the
# packages of those that are missing; anyone else is told the apt-get line:
#   cmake [-D FOR=bench|release] -P cmake/deps.cmake
cmake_minimum_required(VERSION 3.25)

# Pairs of a tool (or, by its absolute path, a file) and the Debian package
# that has it. The compilers are named exactly: see
# cmake/mingw-w64-x86_64.cmake and the dist presets.
set(release_tools
  git git  make make  tar tar  gzip gzip  zip zip  python3 python3  dpkg-deb dpkg
  x86_64-linux-gnu-g++-12 g++-12
  x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64-win32
  x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
  wixl wixl  msibuild msitools  faketime faketime  osslsigncode osslsigncode
  apt-get apt  gpgv gpgv  /usr/share/keyrings/debian-keyring.gpg debian-keyring
  unix2dos dos2unix)
if(NOT "$ENV{YESHELLO_MINISIGN_KEY}" STREQUAL "")
  list(APPEND release_tools minisign minisign)
endif()

if(FOR STREQUAL "bench")
  set(tools g++ g++  gcc gcc  python3 python3  valgrind valgrind  hyperfine hyperfine  time time)
elseif(FOR STREQUAL "release")
  set(tools ${release_tools})
else()
  # The tests build and check the release too: they sign it with throwaway
  # keys, rebuild it as another user on a shuffled file system, install its
  # packages and validate its SBOM.
  set(tools ${release_tools}
    minisign minisign  strace strace  prlimit util-linux  runuser util-linux
    wine wine  /usr/lib/wine/wine64 wine64  mandoc mandoc
    clang-format clang-format  clang-tidy clang-tidy  cppcheck cppcheck  valgrind valgrind
    clang-cl-14 clang  lld-link lld  llvm-lib-14 llvm  ninja ninja-build
    lintian lintian  man man-db  reuse reuse  openssl openssl  node nodejs  npm npm
    disorderfs disorderfs  fusermount fuse3  unshare util-linux
    /usr/lib/python3/dist-packages/debian/deb822.py python3-debian)
endif()

set(missing "")
while(tools)
  list(POP_FRONT tools tool package)
  unset(found)
  if(IS_ABSOLUTE "${tool}")
    if(EXISTS "${tool}")
      set(found "${tool}")
    endif()
  else()
    find_program(found NAMES ${tool} PATHS /usr/sbin /sbin NO_CACHE)
  endif()
  if(NOT found)
    list(APPEND missing ${package})
  endif()
endwhile()
list(REMOVE_DUPLICATES missing)

if(missing)
  list(JOIN missing " " missing_text)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0" OR NOT EXISTS /usr/bin/apt-get)
    message(FATAL_ERROR "Missing tools. On Debian 12, install them as root with:\n"
      "  apt-get install ${missing_text}")
  endif()
  message(STATUS "Installing ${missing_text}")
  execute_process(COMMAND apt-get update -qq COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive
            apt-get install -y -qq ${missing}
    COMMAND_ERROR_IS_FATAL ANY)
endif()

# The SBOM check's npm packages, exactly as the lock file has them, in
# build/npm (tests/sbom/check.cjs finds them through NODE_PATH).
if(NOT FOR)
  get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(npm_dir "${root}/build/npm")
  file(SHA256 "${root}/tests/sbom/package-lock.json" wanted)
  set(installed "")
  if(EXISTS "${npm_dir}/package-lock.json" AND EXISTS "${npm_dir}/node_modules")
    file(SHA256 "${npm_dir}/package-lock.json" installed)
  endif()
  if(NOT installed STREQUAL wanted)
    message(STATUS "Installing the SBOM check's npm packages")
    file(REMOVE_RECURSE "${npm_dir}")
    file(COPY "${root}/tests/sbom/package.json" "${root}/tests/sbom/package-lock.json"
         DESTINATION "${npm_dir}")
    execute_process(
      COMMAND npm ci --omit=optional --ignore-scripts --no-audit --no-fund --loglevel=error
      WORKING_DIRECTORY "${npm_dir}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
