# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# A commit's own build code is untrusted: it runs in a sandbox made by
# bubblewrap, as sbuild's unshare mode builds, as nobody, with no network, no
# key, a read-only system and only the folders given (HACKING, Releases).
#
#   yeshello_sandbox(TREE <folder it writes> [KEEP_USER] [READ <path>...] [ENV <NAME=value>...]
#                    [WRAP <command>...] [RESULT <variable>] COMMAND <command>...)
#       KEEP_USER: as this user, not nobody, for a key only this user reads
#   release_in_sandbox(SOURCE <git archive tar> WORK <folder> OUT <folder>
#                      [READ <path>...] [ENV <NAME=value>...] [WRAP <command>...]
#                      ARGS <-D options of the build>...)
#       checks and fetches what the build needs, runs the commit's
#       cmake/release/build.cmake in the sandbox, and copies what it made,
#       plain files only, into OUT once every process of it has ended
include_guard(GLOBAL)

function(yeshello_sandbox)
  cmake_parse_arguments(PARSE_ARGV 0 arg "KEEP_USER" "TREE;RESULT" "READ;ENV;COMMAND;WRAP")
  find_program(bwrap bwrap NO_CACHE)
  if(NOT bwrap)
    message(FATAL_ERROR "The build runs in a sandbox made by bwrap (Debian package bubblewrap), "
      "which this root lacks: cmake/deps.cmake lists it.")
  endif()
  # Root of the root hands the build to nobody, who owns the tree.
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(as_nobody "")
  if(uid STREQUAL "0" AND NOT arg_KEEP_USER)
    execute_process(COMMAND chown -R nobody:nogroup "${arg_TREE}" COMMAND_ERROR_IS_FATAL ANY)
    set(as_nobody setpriv --reuid=nobody --regid=nogroup --clear-groups)
  endif()
  set(binds "")
  foreach(path IN LISTS arg_READ)
    list(APPEND binds --ro-bind "${path}" "${path}")
  endforeach()
  set(envs "")
  foreach(pair IN LISTS arg_ENV)
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} name)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${pair}" ${at} -1 value)
    list(APPEND envs --setenv "${name}" "${value}")
  endforeach()
  execute_process(
    COMMAND ${arg_WRAP} ${as_nobody} "${bwrap}" --unshare-all --die-with-parent --new-session
            --cap-drop ALL
            --ro-bind /usr /usr --symlink usr/bin /bin --symlink usr/sbin /sbin
            --symlink usr/lib /lib --symlink usr/lib64 /lib64 --ro-bind /etc /etc
            # What the build reads of the root's packages: dpkg's and apt's records.
            --ro-bind /var/lib/dpkg /var/lib/dpkg --ro-bind /var/lib/apt /var/lib/apt
            --proc /proc --dev /dev --tmpfs /tmp --tmpfs /var/tmp
            --bind "${arg_TREE}" "${arg_TREE}" ${binds} --remount-ro /
            --clearenv --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin --setenv HOME "${arg_TREE}/home"
            --setenv LC_ALL C.UTF-8 --setenv TZ UTC ${envs} --chdir "${arg_TREE}"
            -- sh -c [[umask 022 && exec "$@"]] sh ${arg_COMMAND}
    INPUT_FILE /dev/null RESULT_VARIABLE failed)
  if(arg_RESULT)
    set(${arg_RESULT} "${failed}" PARENT_SCOPE)
  elseif(failed)
    message(FATAL_ERROR "The build failed in its sandbox (see above).")
  endif()
endfunction()

function(release_in_sandbox)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "SOURCE;WORK;OUT" "READ;ENV;WRAP;ARGS")
  set(cmake "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  set(tree "${arg_WORK}/tree")
  set(sources "${arg_WORK}/sources")
  file(REMOVE_RECURSE "${tree}" "${sources}" "${arg_OUT}")
  file(MAKE_DIRECTORY "${tree}/home" "${sources}")
  # The archive has nothing newer to link; the sources, fetched now: the build has no network.
  set(inventory_py /usr/bin/python3 "${cmake}/release/inventory.py")
  execute_process(COMMAND ${inventory_py} outdated COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${inventory_py} prefetch --work "${arg_WORK}/apt" --out "${sources}"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND tar -x -C "${tree}" -f "${arg_SOURCE}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB folder LIST_DIRECTORIES true "${tree}/yeshello-*")
  list(LENGTH folder count)
  if(NOT count EQUAL 1 OR NOT EXISTS "${folder}/cmake/release/build.cmake")
    message(FATAL_ERROR "${arg_SOURCE} holds no yeshello-<version>/cmake/release/build.cmake "
      "to build the release with.")
  endif()
  message(STATUS "Building the release in a sandbox: no network, no key, as nobody")
  yeshello_sandbox(TREE "${tree}" READ "${arg_SOURCE}" "${sources}" ${arg_READ}
    ENV ${arg_ENV} WRAP ${arg_WRAP}
    COMMAND cmake -D "SOURCE=${arg_SOURCE}" -D "SOURCES=${sources}" ${arg_ARGS}
                  -P "${folder}/cmake/release/build.cmake")
  # The sandbox and its processes are gone: what it left is read as data.
  execute_process(COMMAND /usr/bin/python3 "${cmake}/release/verify.py" copy
                          --release "${folder}/dist" --out "${arg_OUT}" --manifest "${arg_WORK}/made.json"
    ERROR_VARIABLE said RESULT_VARIABLE failed)
  file(REMOVE "${arg_WORK}/made.json")
  if(failed)
    message(FATAL_ERROR "The build's dist/ is not a folder of plain files: ${said}")
  endif()
endfunction()
