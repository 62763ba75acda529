# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# The test command: every configuration CI holds the project to, and the
# release, built and checked in a throwaway root (cmake/in-root/ci.cmake);
# beside it, the release made as a user makes it, and the roots people
# install on. Its last line is its verdict:
#   cmake [-D FRESH=ON] [-D ARCHIVE=<url>] [-D QUICK=ON] -P cmake/ci.cmake
# QUICK is the release's quick loop: the tree as it is, released and tested
# in the root of the tests.
cmake_minimum_required(VERSION 3.25...3.31)

include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")
get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(verdict_file build/verdict)

# It tests what it releases, the last commit: a change to a tracked file
# would be tested in part and released not at all.
if(NOT QUICK)
  execute_process(COMMAND git -c "safe.directory=${checkout}" status --porcelain --untracked-files=no
    WORKING_DIRECTORY "${checkout}" OUTPUT_VARIABLE changed OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(changed)
    string(REPLACE "\n" "\n  " changed "  ${changed}")
    message(FATAL_ERROR "The test command tests and releases the last commit, and these files "
      "have changes that are not committed:\n${changed}\nCommit them first, or try them with "
      "the release's quick loop, which takes the tree as it is: cmake -D QUICK=ON -P cmake/ci.cmake")
  endif()
endif()
# What the machine lacks is said now, once, before any work.
yeshello_root_host()
yeshello_space(tests)
# A suite the archive cannot serve stops here, with the archive's reason,
# before any root is begun.
file(MAKE_DIRECTORY "${yeshello_roots}")
yeshello_archive(_ ${YESHELLO_SUITE} ARCHIVE ${ARCHIVE})
# The tests' half in a root, leaving its verdict; beside it, the roots of the
# Debian releases people install on.
set(plain_dist build/release-check/plain/yeshello/dist)
set(apt_check build/apt-check)
file(REMOVE_RECURSE "${checkout}/${verdict_file}" "${checkout}/${plain_dist}" "${checkout}/${apt_check}")
set(jobs "")
# The tests' half, <run>, in the root of the tests, beside the jobs given,
# with its verdict and <copies> copied out. side-by-side.py shows it, says
# what still runs when nothing has spoken for a while, and ends the rest
# once one fails; setpriv: the root's namespaces end with this process,
# however it ends.
function(tests_in_root run copies)
  execute_process(
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/side-by-side.py" "${checkout}/build/root"
            --show tests --stop-at-failure
            --job tests setpriv --pdeathsig KILL
            "${CMAKE_COMMAND}" -D FOR=tests -D "FRESH=${FRESH}" -D "ARCHIVE=${ARCHIVE}"
            "-D RUN=${run}" "-D COPY_OUT=${verdict_file};${copies}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/root.cmake"
            ${ARGN})
endfunction()
# The release's quick loop ends here, with its verdict.
if(QUICK)
  tests_in_root("cmake -D QUICK=ON -P cmake/in-root/ci.cmake" build/release-check/logs)
  set(verdict "FAILED: making or entering the root of the tests (see above)")
  if(EXISTS "${checkout}/${verdict_file}")
    file(READ "${checkout}/${verdict_file}" verdict)
    string(STRIP "${verdict}" verdict)
  endif()
  if(NOT verdict MATCHES "^PASSED")
    message(FATAL_ERROR " ${verdict}")
  endif()
  message(NOTICE "${verdict}")
  return()
endif()
# Beside them, the release as a user makes it, in a root of its own packages,
# which must equal the release check's (made in the tests' larger root).
set(own build/release-own/yeshello)
find_program(YESHELLO_GIT git NO_CACHE)
if(NOT YESHELLO_GIT)
  message(FATAL_ERROR "The test command releases the last commit from a clone of it, which "
    "needs git (Debian package git).")
endif()
# The clone is kept from run to run, as a user keeps hers, with its cached
# roots; it is moved to the last commit, or made anew where it cannot be.
execute_process(COMMAND "${YESHELLO_GIT}" rev-parse HEAD WORKING_DIRECTORY "${checkout}"
  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# As a hardened machine keeps it: in a folder only its owner may enter, its
# files its owner's alone.
set(git sh -c [[umask 077 && exec "$@"]] sh "${YESHELLO_GIT}")
set(moved 1)
if(EXISTS "${checkout}/${own}/.git")
  execute_process(COMMAND ${git} -C "${checkout}/${own}" fetch -q --prune origin
    RESULT_VARIABLE moved OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT moved)
  execute_process(COMMAND ${git} -C "${checkout}/${own}" checkout -q -f --detach ${head}
    RESULT_VARIABLE moved OUTPUT_QUIET ERROR_QUIET)
endif()
file(REMOVE_RECURSE "${checkout}/${own}/dist" "${checkout}/${own}/build/verify-release")
if(moved)
  file(REMOVE_RECURSE "${checkout}/build/release-own")
  execute_process(COMMAND ${git} clone -q "${checkout}" "${checkout}/${own}" COMMAND_ERROR_IS_FATAL ANY)
endif()
file(CHMOD "${checkout}/build/release-own" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# With settings of a person's that must not reach the bytes: git's umask for
# archives and line endings, the C locale, a private TMPDIR.
execute_process(COMMAND ${git} -C "${checkout}/${own}" config tar.umask 0077 COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${git} -C "${checkout}/${own}" config core.autocrlf true COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY "${checkout}/build/release-own/tmp")
set(person env LC_ALL=C "TMPDIR=${checkout}/build/release-own/tmp")
# Under the umasks of hardened machines, which a command's own files do not
# follow where a root's namespace must read them.
set(own_job "the release in a root of its own packages")
list(APPEND jobs --job "${own_job}" ${person} sh -c [[umask 077 && exec "$@"]] sh
     "${CMAKE_COMMAND}" -D "ARCHIVE=${ARCHIVE}" -D "FRESH=${FRESH}" -P "${checkout}/${own}/cmake/release.cmake")
# And verified as anyone verifies a download: README's command, in that clone.
set(verify_job "verify-release of that release")
list(APPEND jobs --job "${verify_job}" --after "${own_job}" ${person} sh -c [[umask 027 && exec "$@"]] sh
     "${CMAKE_COMMAND}" -D "ARCHIVE=${ARCHIVE}" -D "FRESH=${FRESH}" -D "RELEASE=${checkout}/${own}/dist"
     -P "${checkout}/${own}/cmake/verify-release.cmake")
foreach(suite IN LISTS YESHELLO_CI_SUITES)
  list(APPEND jobs --job "a root of ${suite} to install on" "${CMAKE_COMMAND}" -D FOR=install
       -D SUITE=${suite} -D "ARCHIVE=${ARCHIVE}" -D RUN=true
       -P "${CMAKE_CURRENT_LIST_DIR}/root.cmake")
endforeach()
tests_in_root("cmake -P cmake/in-root/ci.cmake" "${plain_dist};${apt_check}" ${jobs})
set(verdict "FAILED: making or entering the root of the tests (see above)")
set(failed "")
if(EXISTS "${checkout}/${verdict_file}")
  file(READ "${checkout}/${verdict_file}" verdict)
  string(STRIP "${verdict}" verdict)
endif()
set(failed_jobs "")
if(EXISTS "${checkout}/build/root/failed")
  file(STRINGS "${checkout}/build/root/failed" failed_jobs)
endif()
# A job beside the tests that failed first stopped them, and says so.
if(NOT EXISTS "${checkout}/${verdict_file}" AND failed_jobs AND NOT failed_jobs MATCHES "^tests(;|$)")
  list(GET failed_jobs 0 first)
  set(verdict "FAILED: ${first} (see above), which stopped the rest")
endif()
# The two releases are the same bytes but for the record's
# Installed-Build-Depends: the tests' root holds more packages, so there
# it must name each of the own root's at its version (and the sums differ).
function(release_record text_variable packages_variable path)
  file(READ "${path}" text)
  string(REGEX MATCH "\nInstalled-Build-Depends:\n(( [^\n]*\n)*)" _ "${text}")
  string(REGEX MATCHALL "[^ ,\n][^,\n]*" packages "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\nInstalled-Build-Depends:\n( [^\n]*\n)*" "\n" text "${text}")
  set(${text_variable} "${text}" PARENT_SCOPE)
  set(${packages_variable} ${packages} PARENT_SCOPE)
endfunction()
if(verdict MATCHES "^PASSED: ")
  include("${CMAKE_CURRENT_LIST_DIR}/release/contents.cmake")
  set(differ "")
  file(READ "${checkout}/build/root/${own_job}.log" own_log)
  string(FIND "${own_log}" "Note: YESHELLO_MAINTAINER is not set" note_at REVERSE)
  if(failed_jobs MATCHES "(^|;)${own_job}( [(]timed out[)])?(;|$)")
    set(differ "fails (see above)")
  elseif(note_at LESS 0 OR NOT own_log MATCHES "\nMade: the release of commit [0-9a-f]+, unsigned, [0-9]+ files, in [^\n]*/dist\n*$")
    # Given no publisher, it says that it carries the placeholder, and its
    # last line is what it made.
    set(differ "does not say that it names the placeholder publisher, or end saying what it made")
  else()
    file(READ "${checkout}/build/root/${verify_job}.log" verify_log)
    if(NOT verify_log MATCHES "All [0-9]+ files of the release are identical to the rebuild of [0-9a-f]+")
      set(differ "is not what its source builds, as verify-release says (see above)")
    endif()
  endif()
  if(NOT differ)
    file(GLOB made RELATIVE "${checkout}/${own}/dist" "${checkout}/${own}/dist/*")
    file(GLOB checked RELATIVE "${checkout}/${plain_dist}" "${checkout}/${plain_dist}/*")
    if(NOT made STREQUAL checked)
      set(differ "holds ${made}, the release check's ${checked}")
    endif()
    list(REMOVE_ITEM made "${YESHELLO_SUMS}")
    foreach(file IN LISTS made)
      if(file STREQUAL YESHELLO_BUILDINFO)
        release_record(own_text own_packages "${checkout}/${own}/dist/${file}")
        release_record(check_text check_packages "${checkout}/${plain_dist}/${file}")
        list(REMOVE_ITEM own_packages ${check_packages})
        if(own_packages)
          list(JOIN own_packages ", " own_packages)
          list(APPEND differ "${file}, which names ${own_packages} where the release check's does not")
        elseif(NOT own_text STREQUAL check_text)
          list(APPEND differ "${file}")
        endif()
        continue()
      endif()
      file(SHA256 "${checkout}/${own}/dist/${file}" one)
      file(SHA256 "${checkout}/${plain_dist}/${file}" two)
      if(NOT one STREQUAL two)
        list(APPEND differ "${file}")
      endif()
    endforeach()
    if(differ)
      list(JOIN differ ", " differ)
      set(differ "differs from the release check's in ${differ}")
    endif()
  endif()
  string(REGEX REPLACE "^PASSED: " "" passed "${verdict}")
  if(differ)
    set(verdict "FAILED: the release in a root of its own packages ${differ}; passed before it: ${passed}")
  else()
    string(CONCAT verdict "PASSED: ${passed}; the release in a root of its own packages is the "
      "release check's, file for file, and verify-release finds it identical to its rebuild")
  endif()
endif()
# The Debian package installs and runs on each Debian release people use.
if(verdict MATCHES "^PASSED: ")
  set(deb "${checkout}/${plain_dist}/${YESHELLO_DEB}")
  # What a run writes, as the case table has it.
  execute_process(COMMAND /usr/bin/python3 "${checkout}/tests/cases.py" output
    OUTPUT_FILE "${checkout}/build/root/output" COMMAND_ERROR_IS_FATAL ANY)
  foreach(suite IN LISTS YESHELLO_CI_SUITES)
    yeshello_root(tarball FOR install SUITE ${suite} ARCHIVE ${ARCHIVE})
    yeshello_root_run(TARBALL "${tarball}" RESULT failed
      BIND "${deb}=/run/yeshello/yeshello.deb" "${checkout}/build/root/output=/run/yeshello/output"
      COMMAND sh -c [[dpkg -i /run/yeshello/yeshello.deb >/dev/null && cd / && yeshello > /tmp/out && cmp /tmp/out /run/yeshello/output && test "$(man -w yeshello)" = /usr/share/man/man1/yeshello.1.gz && dpkg -r yeshello >/dev/null && ! test -e /usr/bin/yeshello]])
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
# release.apt-repository: apt, as README runs it, installs and upgrades from
# the signed repository and refuses it tampered, foreign-signed or expired.
if(NOT failed AND verdict MATCHES "^PASSED: ")
  foreach(suite IN LISTS YESHELLO_CI_SUITES)
    message(STATUS "release.apt-repository on ${suite}")
    yeshello_root(tarball FOR install SUITE ${suite} ARCHIVE ${ARCHIVE})
    yeshello_root_run(TARBALL "${tarball}" RESULT failed
      BIND "${checkout}/${apt_check}=/run/yeshello/apt"
      COMMAND /usr/bin/python3 tests/apt.py client --repositories /run/yeshello/apt)
    if(failed)
      string(REGEX REPLACE "^PASSED: " "" verdict "${verdict}")
      set(verdict "FAILED: release.apt-repository on ${suite} (see above); passed before it: ${verdict}")
      break()
    endif()
  endforeach()
  if(NOT failed)
    string(APPEND verdict "; release.apt-repository: apt installs from the signed repository, "
      "upgrades, and refuses it tampered, signed by a stranger and expired, on fresh ${installed}")
  endif()
endif()
if(failed OR NOT verdict MATCHES "^PASSED: ")
  # A line that starts with a blank is printed whole, not wrapped.
  message(FATAL_ERROR " ${verdict}")
endif()
message(NOTICE "${verdict}")
