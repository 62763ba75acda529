# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Releases that must stop before they build, or fail at their last step,
# each in a clone of its own under <work>, leaving an earlier dist/ as it
# was (run by tests/release-check.cmake, beside its release builds, with
# the throwaway keys it made in <keys>):
#   cmake -D WORK=<work> -D KEYS=<keys> [-D SCENARIOS=<name>...] -P tests/release-stops.cmake
# The scenarios are outdated, fails-late, changed-tree and too-new-certificate
# (all of them where none is named).
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(work "${WORK}")
set(keys "${KEYS}")
if(NOT SCENARIOS)
  set(SCENARIOS outdated fails-late changed-tree too-new-certificate)
endif()
execute_process(COMMAND git -C "${checkout}" show -s --format=%ct HEAD OUTPUT_VARIABLE epoch
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

function(clone_release clone)
  execute_process(COMMAND git clone -q "${checkout}" "${clone}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Runs the release in a clone of its own, <name>, started through the
# BEFORE command (which runs the rest), and requires it to stop before it
# builds anything, saying each of SAYS.
# An earlier release in the clone's dist/ stays as it was.
function(release_stops name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BEFORE;SAYS")
  set(clone "${work}/${name}/yeshello")
  clone_release("${clone}")
  file(WRITE "${clone}/dist/earlier-release" "${name}\n")
  execute_process(
    COMMAND ${arg_BEFORE} sh -c "cd \"$1\" && exec \"$2\" -P cmake/in-root/release.cmake"
            sh "${clone}" "${CMAKE_COMMAND}"
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  string(REGEX REPLACE "[ \n]+" " " said "${log}")
  file(GLOB kept RELATIVE "${clone}/dist" "${clone}/dist/*")
  file(READ "${clone}/dist/earlier-release" earlier)
  foreach(expected IN LISTS arg_SAYS)
    if(NOT failed OR NOT said MATCHES "${expected}" OR EXISTS "${clone}/build/dist-linux"
       OR NOT kept STREQUAL "earlier-release" OR NOT earlier STREQUAL "${name}\n")
      message(FATAL_ERROR "The ${name} release should stop before it builds, saying "
        "'${expected}', and leave dist/ as it was (it holds ${kept}):\n${log}")
    endif()
  endforeach()
  message(NOTICE "The ${name} release stops before it builds, as it should, and leaves dist/ as it was")
  file(REMOVE_RECURSE "${clone}")
endfunction()

# While apt has a newer version of a package whose code the release links
# in: shown with libc6-dev's installed version made older, in a read-only
# copy of dpkg's status seen in a mount namespace of the release's own.
function(release_outdated)
  execute_process(
    COMMAND /usr/bin/python3 -c [=[
import re, sys
stanzas = open("/var/lib/dpkg/status").read().split("\n\n")
older = [re.sub(r"(?m)^Version: .*$", "Version: 0~0", s) if s.startswith("Package: libc6-dev\n")
         else s for s in stanzas]
open(sys.argv[1], "w").write("\n\n".join(older))
]=] "${work}/outdated-status" COMMAND_ERROR_IS_FATAL ANY)
  release_stops(outdated
    BEFORE unshare --mount --propagation private --
           sh -c "mount --bind \"$0\" /var/lib/dpkg/status && mount -o remount,bind,ro /var/lib/dpkg/status && exec \"$@\""
           "${work}/outdated-status"
    SAYS "libc6-dev 0~0, but apt has")
endfunction()
if("outdated" IN_LIST SCENARIOS)
  release_outdated()
endif()
# One that fails at its last step, as with a signing key minisign cannot
# use, leaves an earlier dist/ as it was too: a release is made aside and
# moved there only once it is whole.
function(release_fails_late)
  set(clone "${work}/bad-key/yeshello")
  clone_release("${clone}")
  file(WRITE "${clone}/dist/earlier-release" "earlier\n")
  file(WRITE "${keys}/not-a-key" "not a minisign key\n")
  execute_process(
    COMMAND env "YESHELLO_MINISIGN_KEY=${keys}/not-a-key"
            sh -c "cd \"$1\" && exec \"$2\" -P cmake/in-root/release.cmake" sh "${clone}" "${CMAKE_COMMAND}"
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  file(GLOB kept RELATIVE "${clone}/dist" "${clone}/dist/*")
  file(READ "${clone}/dist/earlier-release" earlier)
  if(NOT failed OR NOT log MATCHES "minisign could not sign" OR NOT kept STREQUAL "earlier-release"
     OR NOT earlier STREQUAL "earlier\n")
    message(FATAL_ERROR "A release that fails signing should leave dist/ as it was (it holds "
      "${kept}):\n${log}")
  endif()
  message(NOTICE "A release that fails at its last step leaves an earlier dist/ as it was")
  file(REMOVE_RECURSE "${clone}")
endfunction()
if("fails-late" IN_LIST SCENARIOS)
  release_fails_late()
endif()

# From a tree with a change and a file that git does not know: it stops,
# naming both; ALLOW_DIRTY releases it, every file named <version>~dirty,
# with the source as it was built.
function(release_changed_tree)
  set(clone "${work}/changed/yeshello")
  clone_release("${clone}")
  file(APPEND "${clone}/README.md" "A change not committed.\n")
  file(WRITE "${clone}/new-file.txt" "A file git does not know.\n")
  foreach(allow IN ITEMS OFF ON)
    execute_process(
      COMMAND sh -c "cd \"$1\" && exec \"$2\" -D ALLOW_DIRTY=$3 -P cmake/in-root/release.cmake"
              sh "${clone}" "${CMAKE_COMMAND}" ${allow}
      OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
    if(NOT allow AND (NOT failed OR NOT log MATCHES "\n +M README.md\n +[?][?] new-file.txt\n"
                      OR EXISTS "${clone}/build/dist-linux"))
      message(FATAL_ERROR "A release of a changed tree should stop before it builds, naming "
        "README.md and new-file.txt:\n${log}")
    elseif(allow AND failed)
      message(FATAL_ERROR "A release of a changed tree with ALLOW_DIRTY failed:\n${log}")
    endif()
  endforeach()
  include("${clone}/build/dist-linux/package.cmake")
  set(YESHELLO_RELEASE_VERSION "${YESHELLO_VERSION}~dirty")
  include("${checkout}/cmake/release/contents.cmake")
  file(GLOB made RELATIVE "${clone}/dist" "${clone}/dist/*")
  list(REMOVE_ITEM made ${YESHELLO_DIST_FILES})
  list(FILTER made EXCLUDE REGEX "^glibc")
  execute_process(COMMAND tar -xzOf "${clone}/dist/${YESHELLO_SOURCE}" "${YESHELLO_SOURCE_FOLDER}/new-file.txt"
    OUTPUT_VARIABLE new_file RESULT_VARIABLE failed)
  if(made OR failed OR NOT new_file STREQUAL "A file git does not know.\n")
    message(FATAL_ERROR "The release of a changed tree made ${made} besides the ~dirty names "
      "of contents.cmake, or its source lacks the new file (${new_file})")
  endif()
  message(NOTICE "A release of a changed tree stops, naming the changes; with ALLOW_DIRTY its files say ~dirty")
  file(REMOVE_RECURSE "${clone}")
endfunction()
if("changed-tree" IN_LIST SCENARIOS)
  release_changed_tree()
endif()

# With a certificate that is not yet valid at the signing time.
if("too-new-certificate" IN_LIST SCENARIOS)
  release_stops(too-new-certificate
    BEFORE env "YESHELLO_AUTHENTICODE_CERT=${keys}/too-new.pem" "YESHELLO_AUTHENTICODE_KEY=${keys}/too-new.key"
    SAYS "SOURCE_DATE_EPOCH=${epoch} .* lies outside the validity of YESHELLO_AUTHENTICODE_CERT, from .* GMT until .* GMT")
endif()

