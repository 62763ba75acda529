# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Rebuilds a downloaded release from its source and says whether every file
# is the same, run in a clone of yeshello:
#   cmake -D RELEASE=<folder holding the release's files> -P cmake/verify-release.cmake
#
# The release's .buildinfo names the commit, the epoch and the Debian packages
# it was built with. Packages whose versions differ here are named first: they
# are the likely cause of any difference. The recorded commit is checked out
# and released in build/verify-release, and each file of the release is
# compared with the rebuild's. Authenticode signatures cannot be made again
# without the key, so they are taken from the release and attached to the
# rebuild's files: a signed file is then identical only if what the signature
# covers is. SHA256SUMS.minisig is left out: minisign checks it (README). An
# old release links what were then the archive's versions, so the rebuild
# goes ahead where apt has newer ones (ALLOW_OUTDATED).
cmake_minimum_required(VERSION 3.25)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT RELEASE)
  message(FATAL_ERROR "Usage: cmake -D RELEASE=<folder holding the release> -P cmake/verify-release.cmake")
endif()
get_filename_component(release "${RELEASE}" ABSOLUTE)
file(GLOB buildinfo "${release}/yeshello-*.buildinfo")
list(LENGTH buildinfo count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${release} must hold one yeshello-<version>.buildinfo, not ${count}")
endif()
file(READ "${buildinfo}" record)
if(NOT record MATCHES "\nGit-Commit: ([0-9a-f]+)\n")
  message(FATAL_ERROR "${buildinfo} has no Git-Commit")
endif()
set(commit "${CMAKE_MATCH_1}")
if(NOT record MATCHES "\n SOURCE_DATE_EPOCH=\"([0-9]+)\"")
  message(FATAL_ERROR "${buildinfo} has no SOURCE_DATE_EPOCH in its Environment")
endif()
set(epoch "${CMAKE_MATCH_1}")

# 1. The packages it was built with, against this machine's.
string(REGEX MATCHALL "\n [^ ]+ \\(= [^)]+\\)" packages "${record}")
set(differ "")
foreach(line IN LISTS packages)
  string(REGEX MATCH "^\n ([^ ]+) \\(= ([^)]+)\\)" _ "${line}")
  set(package "${CMAKE_MATCH_1}")
  set(recorded "${CMAKE_MATCH_2}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
    OUTPUT_VARIABLE installed ERROR_QUIET)
  if(NOT installed STREQUAL recorded)
    if(installed STREQUAL "")
      set(installed "not installed")
    endif()
    list(APPEND differ "${package}: the release was built with ${recorded}, here ${installed}")
  endif()
endforeach()
if(differ)
  list(JOIN differ "\n  " differ)
  message(WARNING "This machine's packages differ from the release's, so its bytes may too:\n  ${differ}")
else()
  message(STATUS "Every package the release was built with is here at the same version")
endif()

# 2. The release's Authenticode signatures, to attach to the rebuild.
set(work "${root}/build/verify-release")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/signatures" "${work}/unpacked")
find_program(OSSLSIGNCODE osslsigncode)
file(GLOB zip "${release}/yeshello-*-win64.zip")
file(GLOB msi "${release}/yeshello-*-win64.msi")
if(zip)
  file(ARCHIVE_EXTRACT INPUT "${zip}" DESTINATION "${work}/unpacked" PATTERNS "*/yeshello.exe")
  file(GLOB exe "${work}/unpacked/*/yeshello.exe")
endif()
set(signed_files "${exe};${msi}")
set(signature_names "yeshello.exe;yeshello.msi")
foreach(file name IN ZIP_LISTS signed_files signature_names)
  if(file AND OSSLSIGNCODE)
    set(signature "${work}/signatures/${name}.sig")
    execute_process(COMMAND "${OSSLSIGNCODE}" extract-signature -in "${file}" -out "${signature}"
      OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
    if(failed)
      # An unsigned file is no fault; osslsigncode 2.5 leaves an empty file
      # behind for it, which would pass for a signature.
      file(REMOVE "${signature}")
      if(NOT log MATCHES "(MSI|PE) file (has no|does not have any) signature")
        message(FATAL_ERROR "osslsigncode cannot read the signature of ${file}:\n${log}")
      endif()
    endif()
  endif()
endforeach()
file(GLOB signatures RELATIVE "${work}/signatures" "${work}/signatures/*")
set(attach --unset=YESHELLO_AUTHENTICODE_SIGNATURES)
if(signatures)
  message(STATUS "Attaching the release's Authenticode signatures (${signatures}) to the rebuild")
  set(attach "YESHELLO_AUTHENTICODE_SIGNATURES=${work}/signatures")
endif()

# 3. The recorded commit, released again.
set(source "${work}/source")
execute_process(COMMAND git clone -q --no-checkout "${root}" "${source}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND git -C "${source}" checkout -q "${commit}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The release was built from commit ${commit}, which this clone does not "
    "have: fetch it (git fetch --tags) and run again.")
endif()
message(STATUS "Rebuilding commit ${commit} with SOURCE_DATE_EPOCH=${epoch}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}"
          ${attach} --unset=YESHELLO_MINISIGN_KEY
          --unset=YESHELLO_AUTHENTICODE_CERT --unset=YESHELLO_AUTHENTICODE_KEY
          "${CMAKE_COMMAND}" -D ALLOW_OUTDATED=ON -P "${source}/cmake/release.cmake"
  OUTPUT_FILE "${work}/release.log" ERROR_FILE "${work}/release.log" RESULT_VARIABLE failed)
if(failed)
  file(READ "${work}/release.log" log)
  message(FATAL_ERROR "The rebuild failed:\n${log}")
endif()

# 4. File by file.
file(GLOB published RELATIVE "${release}" "${release}/*")
file(GLOB rebuilt RELATIVE "${source}/dist" "${source}/dist/*")
list(REMOVE_ITEM published SHA256SUMS.minisig)
set(different "")
foreach(file IN LISTS published)
  if(NOT EXISTS "${source}/dist/${file}")
    list(APPEND different "${file} (not made by the rebuild)")
    continue()
  endif()
  file(SHA256 "${release}/${file}" a)
  file(SHA256 "${source}/dist/${file}" b)
  if(NOT a STREQUAL b)
    list(APPEND different "${file}")
  endif()
endforeach()
foreach(file IN LISTS rebuilt)
  if(NOT file IN_LIST published)
    list(APPEND different "${file} (missing from the release)")
  endif()
endforeach()
if(different)
  list(JOIN different "\n  " different)
  message(FATAL_ERROR "These files differ from the rebuild of ${commit} (in ${source}/dist):\n  ${different}")
endif()
list(LENGTH published count)
message(STATUS "All ${count} files of the release are identical to the rebuild of ${commit}")
