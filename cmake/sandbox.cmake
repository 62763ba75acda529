# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# A commit's own build code is untrusted: it runs in a sandbox made by
# bubblewrap, as sbuild's unshare mode builds, as nobody, with no network, no
# key, a read-only system and only the folders given (HACKING, Releases).
#
#   yeshello_sandbox(TREE <folder it writes> [READ <path>...] [ENV <NAME=value>...] [NETWORK]
#                    [RESULT <variable>] COMMAND <command>...)
#       as this user, for the release's own steps with a key only it reads;
#       NETWORK, for a time-stamping authority
#   release_in_sandbox(SOURCE <git archive tar> WORK <folder> OUT <folder> FILES <name>...
#                      [READ <path>...] [ENV <NAME=value>...] [FETCHED]
#                      ARGS <-D options of the build>...)
#       fetches what the build needs (FETCHED: the call before did), runs the commit's
#       cmake/release/build.cmake in the sandbox, bounded (release/bounded.py),
#       and takes the FILES it made, and the checksums of them, into OUT once
#       every process of it has ended
include_guard(GLOBAL)

# The bwrap command in <variable>; TMP, a folder of TREE as /tmp (so that
# TREE's bounds hold there too) rather than one of its own. TREE is bound
# after it, since it may lie in /tmp.
function(yeshello_bwrap variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TMP;NETWORK" "TREE" "READ;ENV")
  find_program(bwrap bwrap NO_CACHE)
  if(NOT bwrap)
    message(FATAL_ERROR "The build runs in a sandbox made by bwrap (Debian package bubblewrap), "
      "which this root lacks: cmake/deps.cmake lists it.")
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
  set(tmp --tmpfs /tmp --tmpfs /var/tmp)
  if(arg_TMP)
    # Nobody inside, whoever runs it; nothing to write to outside TREE.
    set(tmp --bind "${arg_TREE}/tmp" /tmp --bind "${arg_TREE}/tmp" /var/tmp
            --bind "${arg_TREE}/tmp" /dev/shm --remount-ro /dev --uid 65534 --gid 65534)
  endif()
  set(network "")
  if(arg_NETWORK)
    set(network --share-net)
  endif()
  set(${variable} "${bwrap}" --unshare-all ${network} --die-with-parent --new-session --cap-drop ALL
      --ro-bind /usr /usr --symlink usr/bin /bin --symlink usr/sbin /sbin
      --symlink usr/lib /lib --symlink usr/lib64 /lib64 --ro-bind /etc /etc
      # What the build reads of the root's packages: dpkg's and apt's records.
      --ro-bind /var/lib/dpkg /var/lib/dpkg --ro-bind /var/lib/apt /var/lib/apt
      --proc /proc --dev /dev ${tmp} --bind "${arg_TREE}" "${arg_TREE}" ${binds} --remount-ro /
      --clearenv --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin --setenv HOME "${arg_TREE}/home"
      --setenv LC_ALL C.UTF-8 --setenv TZ UTC ${envs} --chdir "${arg_TREE}"
      -- sh -c [[umask 022 && exec "$@"]] sh PARENT_SCOPE)
endfunction()

function(yeshello_sandbox)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NETWORK" "TREE;RESULT" "READ;ENV;COMMAND")
  set(network "")
  if(arg_NETWORK)
    set(network NETWORK)
  endif()
  yeshello_bwrap(bwrap TREE "${arg_TREE}" READ ${arg_READ} ENV ${arg_ENV} ${network})
  execute_process(COMMAND ${bwrap} ${arg_COMMAND}
    INPUT_FILE /dev/null RESULT_VARIABLE failed)
  if(arg_RESULT)
    set(${arg_RESULT} "${failed}" PARENT_SCOPE)
  elseif(failed)
    message(FATAL_ERROR "The build failed in its sandbox (see above).")
  endif()
endfunction()

function(release_in_sandbox)
  cmake_parse_arguments(PARSE_ARGV 0 arg "FETCHED" "SOURCE;WORK;OUT" "FILES;READ;ENV;ARGS")
  set(cmake "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  set(tree "${arg_WORK}/tree")
  set(sources "${arg_WORK}/sources")
  file(REMOVE_RECURSE "${tree}" "${arg_OUT}")
  file(MAKE_DIRECTORY "${tree}" "${arg_OUT}")
  # The archive has nothing newer to link; the sources, fetched now: the build has no network.
  if(NOT arg_FETCHED)
    file(REMOVE_RECURSE "${sources}")
    file(MAKE_DIRECTORY "${sources}")
    set(inventory_py /usr/bin/python3 "${cmake}/release/inventory.py")
    execute_process(COMMAND ${inventory_py} outdated COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${inventory_py} prefetch --work "${arg_WORK}/apt" --out "${sources}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  # The release names its files, and the sources are the ones fetched here.
  file(GLOB fetched RELATIVE "${sources}" "${sources}/*")
  set(expect "")
  foreach(name IN LISTS arg_FILES fetched)
    list(APPEND expect --expect "${name}")
  endforeach()
  include("${cmake}/release/contents.cmake")
  set(folder "${tree}/${YESHELLO_SOURCE_FOLDER}")
  yeshello_bwrap(bwrap TMP TREE "${tree}" READ "${arg_SOURCE}" "${sources}" ${arg_READ} ENV ${arg_ENV})
  # As nobody where this is root: a build that breaks out of its sandbox is
  # no one who holds a key.
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(as_nobody "")
  if(uid STREQUAL "0")
    set(as_nobody setpriv --reuid=nobody --regid=nogroup --clear-groups)
    execute_process(COMMAND chown nobody:nogroup "${tree}" "${arg_OUT}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  message(STATUS "Building the release in a sandbox: no network, no key, as nobody")
  # Its tree is a file system in memory, in namespaces of its own, gone with it.
  execute_process(
    COMMAND ${as_nobody} unshare --user --map-root-user --mount --propagation private
            --pid --fork --kill-child --mount-proc /usr/bin/python3 "${cmake}/release/bounded.py" build --tree "${tree}"
            --source "${arg_SOURCE}" --dist "${YESHELLO_SOURCE_FOLDER}/dist" --out "${arg_OUT}"
            ${expect} --sums "${YESHELLO_SUMS}" --same-as "${sources}"
            -- ${bwrap} cmake -D "SOURCE=${arg_SOURCE}" -D "SOURCES=${sources}" ${arg_ARGS}
                        -P "${folder}/cmake/release/build.cmake"
    INPUT_FILE /dev/null RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The release was not made (see above).")
  endif()
  if(as_nobody)
    execute_process(COMMAND chown -R root:root "${arg_OUT}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()
