# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# What both halves of verify-release do first: the download copied (with
# copied set, the machine's copy taken) and read as data, steps 1 to 3, the
# commit's source made by git (with copied, SOURCE and REFS given), and
# step 4's report of differing packages (verify_differ). Set checkout,
# RELEASE, MINISIGN_PUBLIC_KEY and copied before including it.
if(NOT RELEASE)
  message(FATAL_ERROR "Usage: cmake -D RELEASE=<folder holding the release> "
    "[-D MINISIGN_PUBLIC_KEY=<file>] -P cmake/verify-release.cmake")
endif()
get_filename_component(release "${RELEASE}" ABSOLUTE)
set(verify_py /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/verify.py")
set(work "${checkout}/build/verify-release")
set(copy "${work}/release")
set(verdict_file "${work}/verdict")
# The copy made on the machine, bound into the root: it is read as it is.
if(copied)
  set(copy "${release}")
endif()

# Runs verify.py; its output in <variable>. Whatever it refuses stops here.
function(verify variable)
  execute_process(COMMAND ${verify_py} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE why RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    # The copy holds what the download held: its files are named by where
    # the user put them.
    string(REPLACE "${copy}/" "${release}/" why "${why}")
    message(FATAL_ERROR "${why}")
  endif()
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/inputs.cmake")
release_git(git "${work}/home")
function(git variable)
  execute_process(COMMAND ${git} -C "${checkout}" ${ARGN}
    OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${variable} "${out}" PARENT_SCOPE)
  set(${variable}_failed "${failed}" PARENT_SCOPE)
endfunction()

# One run at a time in a clone: the second would remove the first's copy.
yeshello_one_at_a_time(verify-release)
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/signatures" "${work}/home")
# The root's namespace reads the copy and the source, whatever the umask.
yeshello_open("${work}")

# 1. The download, copied; then its record, read from the copy.
if(NOT copied)
  message(STATUS "Copying ${release}, to check and compare only that copy")
  verify(_ copy --release "${release}" --out "${copy}" --manifest "${work}/release.sha256.json")
endif()
verify(record record --release "${copy}")
foreach(field IN ITEMS commit upstream_version files)
  string(JSON ${field} GET "${record}" ${field})
endforeach()

# 2. The zip, and whether what it holds is signed.
set(published ${files})
set(YESHELLO_VERSION "${upstream_version}")
include("${CMAKE_CURRENT_LIST_DIR}/contents.cmake")
set(signed_files "")
if(YESHELLO_WINDOWS_ARCHIVE IN_LIST published)
  verify(_ extract --zip "${copy}/${YESHELLO_WINDOWS_ARCHIVE}"
         --member "${YESHELLO_WINDOWS_FOLDER}/yeshello.exe" --out "${work}/yeshello.exe")
  verify(state signed --pe "${work}/yeshello.exe")
  if(state STREQUAL "signed")
    list(APPEND signed_files "${work}/yeshello.exe=yeshello.exe")
  endif()
endif()

# 3. The commit, in this clone, on a branch or tag of it; the suite and
# packages its own files name; and its source, as git archive makes it.
if(copied)
  set(refs "${REFS}")
  set(source "${SOURCE}")
  set(suite "${SUITE}")
else()
  git(present cat-file -e "${commit}^{commit}")
  if(present_failed)
    message(FATAL_ERROR "The release was built from commit ${commit}, which this clone does not "
      "have: fetch it (git fetch --tags) and run again.")
  endif()
  git(refs for-each-ref --contains "${commit}" "--format=%(refname:short)" refs/heads refs/tags
      refs/remotes)
  if(refs STREQUAL "")
    git(others for-each-ref --contains "${commit}" "--format=%(refname)")
    string(REPLACE "\n" ", " others "${others}")
    if(others STREQUAL "")
      set(others "no ref at all")
    endif()
    message(FATAL_ERROR "Commit ${commit} is on no branch or tag of this clone (it is held by "
      "${others}), so nothing says whose it is: fetch the branch it belongs to (git fetch "
      "<remote> <branch>, or git fetch --tags) and run again.")
  endif()
  string(REPLACE "\n" ", " refs "${refs}")
  set(source "${work}/source.tar")
  git(_ archive --format=tar "--prefix=${YESHELLO_SOURCE_FOLDER}/" -o "${source}" "${commit}")
  if(_failed)
    message(FATAL_ERROR "git archive of commit ${commit} failed.")
  endif()
  yeshello_open("${source}")
  git(suite_file show "${commit}:cmake/suite.cmake")
  git(deps_file show "${commit}:cmake/deps.cmake")
  string(REGEX MATCH "\nset\\(YESHELLO_SUITE ([a-z][a-z0-9-]*)\\)" _ "\n${suite_file}")
  set(suite "${CMAKE_MATCH_1}")
  string(REGEX MATCH "\nset\\(yeshello_release_tools([^)]*)\\)" _ "\n${deps_file}")
  string(REGEX REPLACE "[ \t\n]+" ";" pairs "${CMAKE_MATCH_1}")
  list(FILTER pairs EXCLUDE REGEX "^$")
  set(packages "")
  while(pairs)
    list(POP_FRONT pairs tool package)
    if(NOT package MATCHES "^[a-z0-9][a-z0-9+.-]+$")
      set(packages "")
      break()
    endif()
    list(APPEND packages "${package}")
  endwhile()
  if(suite STREQUAL "" OR packages STREQUAL "")
    message(FATAL_ERROR "Commit ${commit} names no suite in cmake/suite.cmake or no release "
      "packages in cmake/deps.cmake, as this verify-release reads them: verify it with the "
      "cmake/verify-release.cmake of its own time.")
  endif()
endif()
# The record must name that suite.
if(NOT copied)
  verify(_ record --release "${copy}" --suite "${suite}")
  # The tools this script runs in the root, as this checkout lists them.
  yeshello_packages(kit release)
  list(APPEND packages ${kit})
  list(REMOVE_DUPLICATES packages)
endif()

# The publisher's key, where given, copied for the root to read.
set(key "")
if(MINISIGN_PUBLIC_KEY)
  get_filename_component(key "${MINISIGN_PUBLIC_KEY}" ABSOLUTE)
  if(NOT copied)
    set(ENV{MINISIGN_PUBLIC_KEY} "${key}")
    verify(_ settings --doing "The release cannot be checked" --file MINISIGN_PUBLIC_KEY)
    file(READ "${key}" text LIMIT 4096)
    file(WRITE "${work}/minisign.pub" "${text}")
    yeshello_open("${work}/minisign.pub")
    set(key "${work}/minisign.pub")
  endif()
  if(NOT YESHELLO_SIGNATURE IN_LIST published)
    message(FATAL_ERROR "The release cannot be checked: a publisher's key is given, but the "
      "release carries no ${YESHELLO_SIGNATURE}.")
  endif()
endif()

# 4. The record's packages against those here or those a root would hold
# (record, verify.py's answer): their versions, where they differ, are
# a likely cause of a difference.
macro(verify_differ)
  string(JSON epoch GET "${record}" epoch)
  foreach(name IN LISTS publisher_settings)
    string(TOLOWER "${name}" field)
    string(JSON ${field} GET "${record}" ${field})
  endforeach()
  string(JSON count LENGTH "${record}" differ)
  set(differ "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON line GET "${record}" differ ${index})
      list(APPEND differ "${line}")
    endforeach()
    list(JOIN differ "\n  " differ)
    message(WARNING "The packages here differ from the release's, so its bytes may too "
      "(a snapshot of the archive as it was then, named with -D ARCHIVE, has them):\n  ${differ}")
  elseif(installed)
    message(STATUS "Every package the release was built with is here at the same version")
  endif()
endmacro()
