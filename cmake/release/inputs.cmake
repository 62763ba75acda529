# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# What a release takes, for both its halves: the settings from the
# environment (the publisher's names and rules are publisher_settings.py's),
# the check that the tree is its commit's, and the source, made by git
# before any of the commit's build code runs.
execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/verify.py" settings --names
  OUTPUT_VARIABLE publisher_settings OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" publisher_settings "${publisher_settings}")
# The key files: each a regular file, bound into the root read-only, and
# never into the build's sandbox.
set(key_settings YESHELLO_MINISIGN_KEY YESHELLO_AUTHENTICODE_CERT YESHELLO_AUTHENTICODE_KEY)
set(inputs SOURCE_DATE_EPOCH ${publisher_settings} ${key_settings}
           YESHELLO_AUTHENTICODE_TIMESTAMP_URL)

# Git as a release reads its commit, whatever this machine or the user has
# set: no configuration but the clone's, git's own umask for the archive's
# modes, no hook. <home> is an empty folder, for git to find nothing in.
macro(release_git variable home)
  set(${variable} "${CMAKE_COMMAND}" -E env --unset=XDG_CONFIG_HOME GIT_CONFIG_NOSYSTEM=1
      GIT_CONFIG_GLOBAL=/dev/null "HOME=${home}" git -c core.hooksPath=/dev/null
      -c tar.umask=0002 -c "safe.directory=${checkout}")
endmacro()

# A release is its commit's: changes or untracked files stop it, but with
# ALLOW_DIRTY, which names it <version>~dirty. Sets dirty.
macro(release_check_tree)
  execute_process(COMMAND ${git} status --porcelain --untracked-files=all
    WORKING_DIRECTORY "${checkout}" OUTPUT_VARIABLE dirty OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  if(dirty AND NOT ALLOW_DIRTY)
    # Indented, each line is printed as it is.
    string(REPLACE "\n" "\n  " shown "  ${dirty}")
    message(FATAL_ERROR "The checkout has changes that are not committed, so a release of it "
      "would not be its commit's:\n${shown}\nCommit them first, or release with "
      "-D ALLOW_DIRTY=ON, which names every file <version>~dirty.")
  endif()
endmacro()

# git archive in <tar> of HEAD, or with ALLOW_DIRTY of a trial commit of the
# tree, dated at the epoch. Sets commit, source_commit, epoch and dirty.
macro(release_source tar)
  get_filename_component(folder "${tar}" DIRECTORY)
  # The root's namespace reads it, whatever the umask.
  yeshello_open("${folder}")
  file(MAKE_DIRECTORY "${folder}/home")
  release_git(git "${folder}/home")
  release_check_tree()
  execute_process(COMMAND ${git} rev-parse HEAD WORKING_DIRECTORY "${checkout}"
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    execute_process(COMMAND ${git} show -s --format=%ct HEAD WORKING_DIRECTORY "${checkout}"
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '${epoch}'")
  endif()
  set(source_commit ${commit})
  if(dirty)
    set(ENV{GIT_INDEX_FILE} "${tar}.index")
    execute_process(COMMAND ${git} add --all WORKING_DIRECTORY "${checkout}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${git} write-tree WORKING_DIRECTORY "${checkout}"
      OUTPUT_VARIABLE tree OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    unset(ENV{GIT_INDEX_FILE})
    file(REMOVE "${tar}.index")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "GIT_AUTHOR_DATE=@${epoch}" "GIT_COMMITTER_DATE=@${epoch}"
              GIT_AUTHOR_NAME=yeshello GIT_AUTHOR_EMAIL=yeshello GIT_COMMITTER_NAME=yeshello
              GIT_COMMITTER_EMAIL=yeshello ${git} commit-tree ${tree} -p ${commit} -m "${commit}, changed"
      WORKING_DIRECTORY "${checkout}" OUTPUT_VARIABLE source_commit OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(dirty)
    set(dirty ON)
  else()
    set(dirty OFF)
  endif()
  set(YESHELLO_TRIAL ${dirty})
  unset(YESHELLO_VERSION)
  unset(YESHELLO_RELEASE_VERSION)
  include("${checkout}/cmake/release/contents.cmake")
  execute_process(
    COMMAND ${git} archive --format=tar "--prefix=${YESHELLO_SOURCE_FOLDER}/" -o "${tar}" ${source_commit}
    WORKING_DIRECTORY "${checkout}" COMMAND_ERROR_IS_FATAL ANY)
  yeshello_open("${tar}")
endmacro()

# The settings, by the rules verify-release reads a record with, before
# anything is made; each key a regular file.
function(release_check_settings)
  execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/verify.py" settings
                          ${ARGN}
    RESULT_VARIABLE failed ERROR_VARIABLE said)
  if(failed)
    string(STRIP "${said}" said)
    message(FATAL_ERROR "${said}")
  endif()
endfunction()

# Said at the end: without a publisher, the release names the placeholder.
function(release_placeholder_note)
  if("$ENV{YESHELLO_MAINTAINER}" STREQUAL "")
    execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/verify.py" settings
                            --lands YESHELLO_MAINTAINER
      OUTPUT_VARIABLE lands OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    message(NOTICE "Note: YESHELLO_MAINTAINER is not set, so this release names the "
      "placeholder publisher of CMakeLists.txt (an example.org address that reaches "
      "nobody) as ${lands}. To publish it, release with YESHELLO_MAINTAINER=\"Name <address>\".")
  endif()
endfunction()
