# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Tests a release's files as users get them (tests/CMakeLists.txt adds one
# test per action when YESHELLO_TEST_RELEASE names a dist/ folder):
#   cmake -D DIST=<dist> -D VERSION=<version> -D WORK=<scratch> -D ACTION=<action> [-D ...]
#         -P release.cmake
#
#   contents     each archive and the Debian package hold exactly their files
#                (cmake/release/contents.cmake), the package's yeshello is the
#                tarball's, and the notices carry what their licenses ask for
#   sbom         the SBOM is valid CycloneDX and matches the shipped binaries
#                and the installed packages (tests/sbom/check.cjs)
#   name-free    no package in the archive apt knows has the Debian
#                package's name
#   lintian      lintian at pedantic level finds nothing, and every override
#                says why
#   deb-install  installed with dpkg, yeshello runs from PATH and man finds its
#                page; removed, it leaves none of its files (root only)
cmake_minimum_required(VERSION 3.25)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(YESHELLO_VERSION "${VERSION}")
include("${root}/cmake/release/contents.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()
function(expect_equal what got wanted)
  if(NOT got STREQUAL wanted)
    fail("${what}:\n  got    ${got}\n  wanted ${wanted}")
  endif()
endfunction()
function(run)
  execute_process(COMMAND ${ARGV} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()
# The files an archive lists under its one folder, sorted.
function(listing archive folder result)
  run("${CMAKE_COMMAND}" -E tar tf "${archive}")
  string(REPLACE "\n" ";" entries "${out}")
  list(FILTER entries EXCLUDE REGEX "/$|^$")
  list(TRANSFORM entries REPLACE "^${folder}/" "")
  list(SORT entries)
  set(${result} "${entries}" PARENT_SCOPE)
endfunction()
function(sorted result)
  set(list ${ARGN})
  list(SORT list)
  set(${result} "${list}" PARENT_SCOPE)
endfunction()
function(unpack)
  foreach(archive IN ITEMS "${YESHELLO_LINUX_FOLDER}.tar.gz" "${YESHELLO_WINDOWS_FOLDER}.zip")
    file(ARCHIVE_EXTRACT INPUT "${DIST}/${archive}" DESTINATION "${WORK}/unpacked")
  endforeach()
endfunction()

if(ACTION STREQUAL "contents")
  listing("${DIST}/${YESHELLO_LINUX_FOLDER}.tar.gz" "${YESHELLO_LINUX_FOLDER}" got)
  sorted(wanted ${YESHELLO_LINUX_FILES})
  expect_equal("${YESHELLO_LINUX_FOLDER}.tar.gz holds" "${got}" "${wanted}")
  listing("${DIST}/${YESHELLO_WINDOWS_FOLDER}.zip" "${YESHELLO_WINDOWS_FOLDER}" got)
  sorted(wanted ${YESHELLO_WINDOWS_FILES})
  expect_equal("${YESHELLO_WINDOWS_FOLDER}.zip holds" "${got}" "${wanted}")
  run(dpkg-deb -c "${DIST}/${YESHELLO_DEB}")
  string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" got "${out}")
  list(TRANSFORM got REPLACE "^\\./|\n$" "")
  list(SORT got)
  sorted(wanted ${YESHELLO_DEB_FILES})
  expect_equal("${YESHELLO_DEB} holds" "${got}" "${wanted}")

  unpack()
  run(dpkg-deb -x "${DIST}/${YESHELLO_DEB}" "${WORK}/deb")
  file(SHA256 "${WORK}/deb/usr/bin/yeshello" deb_hello)
  file(SHA256 "${WORK}/unpacked/${YESHELLO_LINUX_FOLDER}/bin/yeshello" tarball_hello)
  expect_equal("usr/bin/yeshello of the package, against the tarball's" "${deb_hello}" "${tarball_hello}")

  # What the licenses of the linked code ask to be passed on.
  execute_process(COMMAND dpkg-query -W -f=\${source:Version} libc6-dev OUTPUT_VARIABLE glibc)
  file(READ "${WORK}/unpacked/${YESHELLO_LINUX_FOLDER}/THIRD-PARTY-NOTICES" linux)
  file(READ "${WORK}/unpacked/${YESHELLO_WINDOWS_FOLDER}/THIRD-PARTY-NOTICES.txt" windows)
  foreach(notice IN ITEMS
      "linux|GNU LESSER GENERAL PUBLIC LICENSE"
      "linux|Version 2.1, February 1999"
      "linux|Regents of the University of California"
      "linux|source package glibc ${glibc}"
      "linux|GCC RUNTIME LIBRARY EXCEPTION"
      "windows|License: ZPL-2.1"
      "windows|Lucent Technologies"
      "windows|David M. Gay"
      "windows|GCC RUNTIME LIBRARY EXCEPTION")
    string(REGEX REPLACE "\\|.*" "" platform "${notice}")
    string(REGEX REPLACE "^[a-z]+\\|" "" text "${notice}")
    string(FIND "${${platform}}" "${text}" at)
    if(at LESS 0)
      fail("The ${platform} notices lack '${text}'")
    endif()
  endforeach()

elseif(ACTION STREQUAL "sbom")
  unpack()
  set(ENV{NODE_PATH} "${NPM_PACKAGES}")
  run("${NODE}" "${root}/tests/sbom/check.cjs" "${DIST}/${YESHELLO_SBOM}"
      --binary "linux=${WORK}/unpacked/${YESHELLO_LINUX_FOLDER}/bin/yeshello"
      --binary "windows=${WORK}/unpacked/${YESHELLO_WINDOWS_FOLDER}/yeshello.exe")
  if(status)
    fail("${out}${err}")
  endif()

elseif(ACTION STREQUAL "name-free")
  # No package in the archive apt knows has the .deb's name: apt would take
  # it for another version of ours, and upgrade or downgrade users to it.
  # dpkg is in every archive, so an empty answer means something.
  run(dpkg-deb -f "${DIST}/${YESHELLO_DEB}" Package)
  string(STRIP "${out}" package)
  run(apt-cache madison dpkg)
  if(out STREQUAL "")
    fail("apt knows no archive to look in: run apt-get update first")
  endif()
  run(apt-cache madison "${package}")
  expect_equal("the archive's packages named ${package} (apt-cache madison)" "${out}" "")

elseif(ACTION STREQUAL "lintian")
  run("${LINTIAN}" -EvIL +pedantic --fail-on error,warning,info "${DIST}/${YESHELLO_DEB}")
  if(status)
    fail("lintian finds fault with ${YESHELLO_DEB}:\n${out}${err}")
  endif()
  file(STRINGS "${root}/packaging/debian/lintian-overrides" lines)
  set(reason "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#")
      set(reason "${line}")
    elseif(line AND NOT reason)
      fail("This lintian override says not why: ${line}")
    else()
      set(reason "")
    endif()
  endforeach()

elseif(ACTION STREQUAL "deb-install")
  run(id -u)
  if(NOT out STREQUAL "0\n")
    message(STATUS "Skipped: installing a package needs root")
    return()
  endif()
  run(dpkg-query -W -f=\${db:Status-Abbrev} yeshello)
  if(out MATCHES "^ii")
    fail("A yeshello package is installed already: this test would remove it")
  endif()
  run(dpkg -i "${DIST}/${YESHELLO_DEB}")
  if(status)
    fail("dpkg -i failed: ${err}")
  endif()
  run(dpkg -L yeshello)
  string(REPLACE "\n" ";" listed "${out}")
  run(sh -c "cd / && exec yeshello")
  set(ran "${status}|${out}|${err}")
  run(man -w yeshello)
  set(page "${out}")
  run(dpkg -r yeshello)
  expect_equal("yeshello from PATH (status|stdout|stderr)" "${ran}" "0|yes\nHello\n|")
  expect_equal("man -w yeshello" "${page}" "/usr/share/man/man1/yeshello.1.gz\n")
  set(left "")
  foreach(path IN LISTS listed)
    if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      list(APPEND left "${path}")
    endif()
  endforeach()
  expect_equal("files left after dpkg -r" "${left}" "")

else()
  fail("Unknown ACTION '${ACTION}'")
endif()
