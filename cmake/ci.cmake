# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# The test command: every configuration CI holds the project to, built and
# tested, and the release (from the last commit) built and checked, all in a
# throwaway root of the project's Debian suite (cmake/root.cmake). The
# machine needs CMake and mmdebstrap, and uidmap where it is not run as
# root. The last line it prints is its verdict:
#   cmake [-D FRESH=ON] [-D ARCHIVE=<url>] -P cmake/ci.cmake
cmake_minimum_required(VERSION 3.25...3.31)

include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(verdict_file build/verdict)

yeshello_in_root(inside)
if(NOT inside)
  # What the machine lacks is said now, once, before any work.
  yeshello_root_host()
  # On the machine: the same command, in a root, which leaves its verdict
  # behind for this one to end with. Beside it, the roots of the Debian
  # releases people start from are made (or found in the cache), for the
  # package to be installed on once the tests have made it.
  set(deb_dist build/release-check/plain/yeshello/dist)
  file(REMOVE_RECURSE "${root}/${verdict_file}" "${root}/${deb_dist}")
  set(jobs "")
  foreach(suite IN LISTS YESHELLO_CI_SUITES)
    list(APPEND jobs --job "a root of ${suite} to install on" "${CMAKE_COMMAND}" -D FOR=install
         -D SUITE=${suite} -D "ARCHIVE=${ARCHIVE}" -D RUN=true -P "${CMAKE_CURRENT_LIST_DIR}/root.cmake")
  endforeach()
  # setpriv: the root's namespaces end with this process, however it ends.
  execute_process(
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/side-by-side.py" "${root}/build/root"
            --show tests
            --job tests setpriv --pdeathsig KILL
            "${CMAKE_COMMAND}" -D FOR=tests -D "FRESH=${FRESH}" -D "ARCHIVE=${ARCHIVE}"
            "-D RUN=cmake -P cmake/ci.cmake" "-D COPY_OUT=${verdict_file};${deb_dist}"
            -P "${CMAKE_CURRENT_LIST_DIR}/root.cmake"
            ${jobs})
  set(verdict "FAILED: making or entering the root of the tests (see above)")
  set(failed "")
  if(EXISTS "${root}/${verdict_file}")
    file(READ "${root}/${verdict_file}" verdict)
    string(STRIP "${verdict}" verdict)
  endif()
  # The Debian package installs and runs on each Debian release people
  # start from, each in a new root with nothing else. Such a root is kept
  # in the cache like the tests' own, and is as fresh as the archive.
  if(verdict MATCHES "^PASSED: ")
    file(GLOB deb "${root}/${deb_dist}/yeshello_*_amd64.deb")
    foreach(suite IN LISTS YESHELLO_CI_SUITES)
      yeshello_root(tarball FOR install SUITE ${suite} ARCHIVE ${ARCHIVE})
      yeshello_root_run(TARBALL "${tarball}" BIND "${deb}=/run/yeshello/yeshello.deb" RESULT failed
        COMMAND sh -c [[dpkg -i /run/yeshello/yeshello.deb >/dev/null && cd / && test "$(yeshello)" = "$(printf 'yes
Hello')" && test "$(man -w yeshello)" = /usr/share/man/man1/yeshello.1.gz && dpkg -r yeshello >/dev/null && ! test -e /usr/bin/yeshello]])
      if(failed)
        string(REGEX REPLACE "^PASSED: " "" verdict "${verdict}")
        set(verdict "FAILED: the Debian package does not install, run and go on a fresh Debian ${suite} (see above); passed before it: ${verdict}")
        break()
      endif()
      list(APPEND installed ${suite})
    endforeach()
    if(NOT failed)
      list(JOIN installed " and " installed)
      string(APPEND verdict "; the Debian package installs, runs and goes on fresh ${installed}")
    endif()
  endif()
  if(failed OR NOT verdict MATCHES "^PASSED: ")
    # A line that starts with a blank is printed whole, not wrapped.
    message(FATAL_ERROR " ${verdict}")
  endif()
  message(NOTICE "${verdict}")
  return()
endif()

# In the root: the tools, then each step in turn.
set(passed "")
set(verdict "")
function(step name)
  message(STATUS "${name}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${root}" RESULT_VARIABLE failed)
  if(failed)
    list(JOIN passed ", " passed)
    set(verdict "FAILED: ${name} (see above); passed before it: ${passed}" PARENT_SCOPE)
  else()
    set(passed ${passed} "${name}" PARENT_SCOPE)
  endif()
endfunction()

step("tools" "${CMAKE_COMMAND}" -D FOR=tests -P "${root}/cmake/deps.cmake")
# The SBOM check's npm packages, exactly as the lock file has them, in
# build/npm (tests/sbom/check.cjs finds them through NODE_PATH).
if(NOT verdict)
  file(REMOVE_RECURSE "${root}/build/npm")
  step("the SBOM check's npm packages"
    /usr/bin/python3 "${root}/tests/sbom/install.py" "${root}/tests/sbom/package-lock.json"
                     "${root}/build/npm")
endif()
# The four configurations, each in a tree of its own, side by side.
set(jobs "")
foreach(workflow IN ITEMS ci ci-dynamic ci-sanitize ci-windows)
  list(APPEND jobs --job ${workflow} "${CMAKE_COMMAND}" --workflow --preset ${workflow})
endforeach()
if(NOT verdict)
  step("workflows ci, ci-dynamic, ci-sanitize and ci-windows"
    /usr/bin/python3 "${root}/cmake/side-by-side.py" "${root}/build/workflows" ${jobs})
endif()
# Their trees, a Wine prefix among them, are of no more use: the disk is
# the release check's.
if(NOT verdict)
  file(REMOVE_RECURSE "${root}/build/ci" "${root}/build/ci-dynamic" "${root}/build/ci-sanitize"
                      "${root}/build/ci-windows")
endif()
if(NOT verdict)
  step("release check" "${CMAKE_COMMAND}" -P "${root}/tests/release-check.cmake")
endif()
if(NOT verdict)
  list(JOIN passed ", " verdict)
  set(verdict "PASSED: ${verdict}")
  # What the release check could not do here, it says in words.
  if(EXISTS "${root}/build/release-check/not-done")
    file(READ "${root}/build/release-check/not-done" not_done)
    string(STRIP "${not_done}" not_done)
    string(APPEND verdict " (not done: ${not_done})")
  endif()
endif()
file(WRITE "${root}/${verdict_file}" "${verdict}\n")
# The verdict is the machine's last line: this is only what the root did.
message(NOTICE "In the root of the tests: ${verdict}")
