# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# The test command's half in the root of the tests: the tools, then the four
# configurations and the release check side by side; its verdict goes to
# build/verdict.
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(verdict_file build/verdict)
include("${checkout}/cmake/root.cmake")
yeshello_require_root("the tests: the test command is cmake -P cmake/ci.cmake")

set(passed "")
set(verdict "")
function(step name)
  message(STATUS "${name}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${checkout}" RESULT_VARIABLE failed)
  if(failed)
    list(JOIN passed ", " passed)
    set(verdict "FAILED: ${name} (see above); passed before it: ${passed}" PARENT_SCOPE)
  else()
    set(passed ${passed} "${name}" PARENT_SCOPE)
  endif()
endfunction()

step("tools" "${CMAKE_COMMAND}" -D FOR=tests -P "${checkout}/cmake/deps.cmake")
# apt's caches built once: releases side by side would each build them, and fail.
if(NOT verdict)
  step("apt's caches" apt-cache gencaches)
endif()
# The C library's source, fetched once for every release built here.
if(NOT verdict)
  file(MAKE_DIRECTORY /var/cache/yeshello/sources)
  step("the C library's source" /usr/bin/python3 "${checkout}/cmake/release/inventory.py" prefetch
       --work "${checkout}/build/sources-apt" --out /var/cache/yeshello/sources)
endif()
# The release's quick loop: the release check's tests of a release of the
# tree as it is, and nothing else.
if(QUICK AND NOT verdict)
  step("the release's quick loop" "${CMAKE_COMMAND}" -D QUICK=ON -P "${checkout}/tests/release-check.cmake")
  list(JOIN passed ", " passed)
  if(NOT verdict)
    string(CONCAT verdict "PASSED (the release's quick loop, not the test command): ${passed}, on the "
      "tree as it is, released plainly and for the test publisher unsigned; not covered: the "
      "workflows, the hostile and signed releases, signatures, the releases that must stop, "
      "verify-release, the root of the release's own packages, and Debian 12 and 13 (the "
      "package installed, the APT repository): the test command covers them")
  endif()
  file(WRITE "${checkout}/${verdict_file}" "${verdict}\n")
  return()
endif()
# Each configuration's tree is removed once it passes: the disk is the release check's.
set(jobs "")
set(checks "")
foreach(workflow IN ITEMS ci ci-dynamic ci-sanitize ci-windows)
  list(APPEND jobs --job "workflow ${workflow}" sh -c [["$0" --workflow --preset "$1" && rm -rf "build/$1"]]
       "${CMAKE_COMMAND}" ${workflow})
  list(APPEND checks "workflow ${workflow}")
endforeach()
list(APPEND checks "release check")
if(NOT verdict)
  message(STATUS "The workflows and the release check")
  execute_process(
    COMMAND /usr/bin/python3 "${checkout}/cmake/side-by-side.py" "${checkout}/build/checks"
            --show "release check" ${jobs}
            --job "release check" "${CMAKE_COMMAND}" -P "${checkout}/tests/release-check.cmake"
    WORKING_DIRECTORY "${checkout}" RESULT_VARIABLE failed)
  set(failed_checks "")
  if(EXISTS "${checkout}/build/checks/failed")
    file(STRINGS "${checkout}/build/checks/failed" failed_checks)
  endif()
  if(failed AND NOT failed_checks)
    set(failed_checks ${checks})
  endif()
  if(failed_checks)
    # A check that timed out is named so: a hang, or a machine past bearing.
    set(failed_names ${failed_checks})
    list(TRANSFORM failed_names REPLACE " [(]timed out[)]$" "")
    list(REMOVE_ITEM checks ${failed_names})
    list(APPEND passed ${checks})
    list(JOIN passed ", " passed)
    list(JOIN failed_checks ", " failed_checks)
    set(verdict "FAILED: ${failed_checks} (see above); passed: ${passed}")
  else()
    list(APPEND passed ${checks})
  endif()
endif()
# APT repositories of the plain release's package, for cmake/ci.cmake to
# serve to apt (tests/apt.py).
if(NOT verdict)
  file(GLOB deb "${checkout}/build/release-check/plain/yeshello/dist/yeshello_*.deb")
  step("the APT repositories" /usr/bin/python3 "${checkout}/tests/apt.py" make --deb "${deb}"
       --out "${checkout}/build/apt-check")
endif()
if(NOT verdict)
  list(JOIN passed ", " verdict)
  set(verdict "PASSED: ${verdict}")
  # What the release check could not do here, it says in words.
  if(EXISTS "${checkout}/build/release-check/not-done")
    file(READ "${checkout}/build/release-check/not-done" not_done)
    string(STRIP "${not_done}" not_done)
    string(APPEND verdict " (not done: ${not_done})")
  endif()
endif()
file(WRITE "${checkout}/${verdict_file}" "${verdict}\n")
# The verdict is the machine's last line: this is only what the root did.
message(NOTICE "In the root of the tests: ${verdict}")
