# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# What each kind of work needs, as pairs of a tool and the Debian package
# that has it; cmake/root.cmake installs them, and in such a root this checks
# every tool is there, naming those that are not:
#   cmake [-D FOR=tests|release|bench] -P cmake/deps.cmake
# A tool of "-" is a package needed for its files (libc6-dbg: glibc's
# build record, for the licenses; gcc-14-source: the suite's GCC's source,
# where each linked member's own file says its license). Compilers go without a version: a root
# holds one of each.

set(yeshello_release_tools
  cmake cmake  make make  git git  tar tar  gzip gzip  zip zip  python3 python3  md5sum coreutils
  dpkg-deb dpkg  dpkg-gencontrol dpkg-dev  dpkg-distaddfile dpkg-dev  dpkg-genbuildinfo dpkg-dev
  x86_64-linux-gnu-g++ g++  objdump binutils
  x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64-win32
  x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
  wixl wixl  msibuild msitools  msiinfo msitools  faketime faketime
  osslsigncode osslsigncode  openssl openssl  minisign minisign
  apt-get apt  gpgv gpgv  - debian-keyring  unix2dos dos2unix  bwrap bubblewrap
  readelf binutils  - libc6-dbg  - gcc-14-source  - python3-packageurl  - python3-debian)
# A publisher's APT repository, which cmake/apt-repository.cmake adds a
# release's package to and signs.
set(yeshello_repository_tools
  cmake cmake  python3 python3  apt-ftparchive apt-utils  gpg gpg  gpg-agent gpg-agent  xz xz-utils
  bwrap bubblewrap  minisign minisign  dpkg-deb dpkg)
# The tests build and check the release too: they sign it with throwaway
# keys, rebuild it as another user on a shuffled file system, install its
# packages, validate its SBOM and manifests, and put it in APT repositories.
set(yeshello_tests_tools ${yeshello_release_tools} ${yeshello_repository_tools}
  strace strace  prlimit util-linux  runuser util-linux  unshare util-linux  env coreutils
  wine wine  wineserver wine  - wine64  mandoc mandoc  msiextract msitools
  dpkg dpkg  dpkg-query dpkg  apt-cache apt
  clang-format clang-format  clang-tidy clang-tidy  cppcheck cppcheck  valgrind valgrind
  clang clang  clang-cl clang  lld-link lld  llvm-lib llvm  llvm-rc llvm  llvm-mt llvm
  ninja ninja-build  lintian lintian  man man-db  reuse reuse
  disorderfs disorderfs  fusermount3 fuse3  diffoscope diffoscope-minimal  - python3-yaml  - python3-jsonschema
  - python3-cyclonedx-lib  - python3-license-expression)
# A fresh machine as README's Quick start has it, which builds the program
# and runs the test command: CI starts from one.
set(yeshello_quick-start_tools cmake cmake  make make  g++ g++  git git  mmdebstrap mmdebstrap)
# The same for an ordinary user, which README says needs uidmap too.
set(yeshello_quick-start-user_tools ${yeshello_quick-start_tools}  newuidmap uidmap)
# A machine that installs the Debian package and shows its manual page, and
# installs it from an APT repository, which the test serves it over HTTP
# from (python3's http.server): one root of each release for both.
set(yeshello_install_tools man man-db  python3 python3)
set(yeshello_bench_tools
  cmake cmake  make make  g++ g++  gcc gcc  python3 python3  valgrind valgrind
  hyperfine hyperfine  time time)

# The Debian packages of a kind of work, in <variable>.
function(yeshello_packages variable kind)
  if(NOT DEFINED yeshello_${kind}_tools)
    message(FATAL_ERROR "There is no work named '${kind}': tests, release, repository, bench, "
      "install, quick-start or quick-start-user.")
  endif()
  set(pairs ${yeshello_${kind}_tools})
  set(packages "")
  while(pairs)
    list(POP_FRONT pairs tool package)
    list(APPEND packages ${package})
  endwhile()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${variable} ${packages} PARENT_SCOPE)
endfunction()

# The Debian package that has <tool> for a kind of work, in <variable>, or
# empty where the kind's list does not name the tool.
function(yeshello_tool_package variable kind tool)
  set(pairs ${yeshello_${kind}_tools})
  set(${variable} "" PARENT_SCOPE)
  while(pairs)
    list(POP_FRONT pairs name package)
    if(name STREQUAL tool)
      set(${variable} ${package} PARENT_SCOPE)
      return()
    endif()
  endwhile()
endfunction()

# Finds a program by its name or, where Debian installs only a versioned
# name (clang-cl-<N>), by that name with the highest version: <variable> is
# its path, or empty.
function(yeshello_find_tool variable name)
  find_program(found NAMES ${name} PATHS /usr/sbin /sbin NO_CACHE)
  if(NOT found)
    file(GLOB versioned /usr/bin/${name}-[0-9]*)
    string(REGEX REPLACE "([][+.*?^$()|\\])" "\\\\\\1" pattern "${name}")
    list(FILTER versioned INCLUDE REGEX "/${pattern}-[0-9]+$")
    list(SORT versioned COMPARE NATURAL ORDER DESCENDING)
    list(POP_FRONT versioned found)
  endif()
  set(${variable} "${found}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25...3.31)
  if(NOT FOR)
    set(FOR tests)
  endif()
  yeshello_packages(_ ${FOR})
  set(pairs ${yeshello_${FOR}_tools})
  set(missing "")
  while(pairs)
    list(POP_FRONT pairs tool package)
    if(NOT tool STREQUAL "-")
      yeshello_find_tool(found ${tool})
      if(NOT found)
        list(APPEND missing "${tool} (Debian package ${package})")
      endif()
    endif()
  endwhile()
  if(missing)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "These tools are missing here:\n  ${missing}\n"
      "The work runs in a root that cmake/root.cmake makes with them all.")
  endif()
endif()
