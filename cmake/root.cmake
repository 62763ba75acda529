# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Throwaway roots of the project's Debian suite (cmake/suite.cmake), made by
# mmdebstrap, that the tests, releases and verification run in; HACKING,
# "Where the work runs", says how.
#
#   include(cmake/root.cmake)
#   yeshello_root(<variable> FOR <tests|release|repository|bench|verify|install> [FRESH <bool>] [SIMULATE]
#                 [PACKAGES <extra>...] [SUITE <suite>] [ARCHIVE <url>...])
#       sets <variable> to the tarball of a root of that work's packages
#       (cmake/deps.cmake); SIMULATE, to apt's log of installing them;
#       FRESH, one made anew, outside the cache, that yeshello_root_run removes
#   yeshello_root_run(TARBALL <tarball> [USER <name>] [HARDENED] [GIT] [SOURCE <tar>]
#                     [ENV <NAME=value>...] [BIND <path outside>=<path inside>...]
#                     [KEYS <path outside>=<path inside>...] [COPY_OUT <path>...]
#                     [RESULT <variable>] COMMAND <command>...)
#       runs the command in a new root, in a copy of this checkout
#       (/src/yeshello) or of SOURCE, and unpacks COPY_OUT back, as data;
#       HARDENED for one that builds, signs or reads a stranger's work
#   set(yeshello_userns ON) before either: root too works in a user namespace
#
# or, for a shell in one (RUN for a command instead, COPY_OUT what to copy
# back):
#   cmake [-D FOR=tests|release|repository|bench|install|quick-start|quick-start-user] [-D SUITE=<suite>] [-D FRESH=ON]
#         [-D ARCHIVE=<url>] [-D RUN=<command> [-D COPY_OUT=<path>...]] -P cmake/root.cmake
cmake_minimum_required(VERSION 3.25...3.31)

include("${CMAKE_CURRENT_LIST_DIR}/suite.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps.cmake")
set(yeshello_cmake "${CMAKE_CURRENT_LIST_DIR}")
get_filename_component(yeshello_checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(yeshello_roots "${yeshello_checkout}/build/root")
set(yeshello_spare /var/tmp)
# Marks a root made here, and names its suite; cmake/in-root/ runs only there.
set(yeshello_root_marker /etc/yeshello-root)

# Named by this process, so runs side by side keep apart under build/root.
execute_process(COMMAND sh -c "echo $PPID" OUTPUT_VARIABLE yeshello_run OUTPUT_STRIP_TRAILING_WHITESPACE)

# GB each kind of work takes at most: in build/, and unpacked in /var/tmp
# while mmdebstrap makes it in unshare mode (measured: README).
set(yeshello_space_tests 9 4)
set(yeshello_space_release 3 1)
set(yeshello_space_verify 3 1)
set(yeshello_space_bench 2 1)
set(yeshello_space_install 1 1)

# Stops, before any work, where the disk has less room than <kind> takes.
function(yeshello_space kind)
  set(need ${yeshello_space_${kind}})
  if(NOT need)
    set(need 2 1)
  endif()
  list(TRANSFORM need APPEND "* 1024")
  list(GET need 0 peak)
  list(GET need 1 unpacked)
  # Without zstd the root is cached as it is, three times the size.
  find_program(zstd zstd NO_CACHE)
  if(NOT zstd)
    string(APPEND peak " + ${unpacked} * 2 / 3")
  endif()
  # A root of this kind in the cache has its room already.
  file(GLOB cached "${yeshello_roots}/cache/*-${kind}-*.tar*")
  foreach(tarball IN LISTS cached)
    file(SIZE "${tarball}" size)
    string(APPEND peak " - ${size} / 1048576")
  endforeach()
  set(checks "${yeshello_checkout}" "${peak}" "the checkout's build/")
  if(yeshello_mode STREQUAL "unshare")
    list(APPEND checks "${yeshello_spare}" "${unpacked}" "the folder where mmdebstrap makes its root")
  endif()
  while(checks)
    list(POP_FRONT checks path need where)
    math(EXPR need "${need}")
    execute_process(COMMAND df -Pk "${path}" OUTPUT_VARIABLE df ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND df MATCHES "\n[^\n]* ([0-9]+) +[0-9]+% +([^\n]+)")
      set(mount "${CMAKE_MATCH_2}")
      math(EXPR free "${CMAKE_MATCH_1} / 1024")
      if(free LESS need)
        foreach(mb IN ITEMS need free)
          math(EXPR whole "${${mb}} / 1024")
          math(EXPR tenths "${${mb}} * 10 / 1024 % 10")
          set(${mb} "${whole}.${tenths}")
        endforeach()
        message(FATAL_ERROR "A root for the ${kind} and its work need ${need} GB more in ${where} "
          "(${path}), whose file system (${mount}) has ${free} GB free: make room there "
          "(df -h ${path}), or work from a checkout on a disk with more.")
      endif()
    endif()
  endwhile()
endfunction()

# One <command> at a time in a clone, whose build/ it works in: a second
# stops, saying so. Held until this process ends.
function(yeshello_one_at_a_time command)
  file(MAKE_DIRECTORY "${yeshello_checkout}/build")
  set(lock "${yeshello_checkout}/build/${command}.lock")
  file(LOCK "${lock}" GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE locked)
  if(locked)
    message(FATAL_ERROR "Another ${command} runs in this clone (it holds ${lock}): let it end, "
      "or run it from another clone.")
  endif()
endfunction()

# Stops where this process runs in no such root, saying what it is for
# ("the tests: ...") and what to run instead.
function(yeshello_require_root what)
  if(NOT EXISTS "${yeshello_root_marker}")
    message(FATAL_ERROR "This runs in a root of ${what}.")
  endif()
endfunction()

# mmdebstrap, installed the first time where this runs as root on Debian:
# the one package this project installs on a machine.
macro(yeshello_find_mmdebstrap)
  find_program(YESHELLO_MMDEBSTRAP mmdebstrap NO_CACHE)
  if(NOT YESHELLO_MMDEBSTRAP AND yeshello_uid STREQUAL "0" AND EXISTS /usr/bin/apt-get)
    message(STATUS "Installing mmdebstrap, which makes the roots the work runs in")
    execute_process(COMMAND apt-get update -qq RESULT_VARIABLE failed)
    execute_process(COMMAND env DEBIAN_FRONTEND=noninteractive
                            apt-get install -y -qq --no-install-recommends mmdebstrap
      RESULT_VARIABLE failed)
    find_program(YESHELLO_MMDEBSTRAP mmdebstrap NO_CACHE)
  endif()
  if(NOT YESHELLO_MMDEBSTRAP)
    message(FATAL_ERROR "The work runs in a throwaway Debian root, made by mmdebstrap, which is "
      "not installed: as root, apt-get install mmdebstrap.")
  endif()
endmacro()

# Root in a user namespace (yeshello_userns): its root is root's own
# subordinate range, where it has one of 65536 ids for users and groups
# alike, or else 1000000000. Being no one here, it reaches the clone's
# build/ through a stage that exists only in the command's own mount
# namespace: a file system in memory mounted over /var/tmp there, which no
# other user sees, can make first or swap, and which ends with it.
macro(yeshello_root_userns)
  set(yeshello_namespace_owner 1000000000)
  set(ranges "")
  foreach(file IN ITEMS /etc/subuid /etc/subgid)
    if(EXISTS "${file}")
      file(STRINGS "${file}" range REGEX "^(root|0):[1-9][0-9]*:[0-9]+$" LIMIT_COUNT 1)
      list(APPEND ranges "${range}")
    endif()
  endforeach()
  if(ranges MATCHES "^[^:]+:([0-9]+):([0-9]+);[^:]+:([0-9]+):[0-9]+$"
     AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_3 AND CMAKE_MATCH_2 GREATER_EQUAL 65536)
    set(yeshello_namespace_owner ${CMAKE_MATCH_1})
  endif()
  set(yeshello_stage "${yeshello_spare}/yeshello-stage")
  list(PREPEND yeshello_unshare unshare --mount --propagation private sh -c "${yeshello_staged}"
    "${yeshello_stage}" "${yeshello_checkout}/build"
    /usr/bin/python3 "${yeshello_cmake}/userns.py" ${yeshello_namespace_owner})
endmacro()
# In a mount namespace of its own: $1 at $0, on a file system in memory
# mounted over the folder above; then the command.
set(yeshello_staged [[
  mount -t tmpfs -o mode=0755,size=64k,nosuid,nodev,noexec yeshello-stage "${0%/*}" &&
    mkdir "$0" && mount --rbind "$1" "$0" || exit 1
  shift
  exec "$@"]])

# <path> as a namespace of this run sees it: the clone's build/ through the
# stage, anything else through a copy in build/ that it may read, made now
# without following a link (verify.py bring).
function(yeshello_seen variable path)
  if(yeshello_stage)
    set(build "${yeshello_checkout}/build")
    cmake_path(IS_PREFIX build "${path}" NORMALIZE below)
    if(NOT below)
      set(copies "${yeshello_roots}/bound-run-${yeshello_run}")
      file(GLOB made "${copies}/*")
      list(LENGTH made count)
      yeshello_open("${copies}")
      execute_process(COMMAND /usr/bin/python3 "${yeshello_cmake}/release/verify.py" bring
                              --path "${path}" --out "${copies}/${count}"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${path} is not taken (see above).")
      endif()
      set(path "${copies}/${count}")
    endif()
    file(RELATIVE_PATH rest "${build}" "${path}")
    set(path "${yeshello_stage}/${rest}")
  endif()
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()

# An ordinary user needs uidmap and subordinate ids by name in both files
# (mmdebstrap takes the first range given): else a stop that offers a free range.
macro(yeshello_user_ids)
  find_program(YESHELLO_NEWUIDMAP newuidmap NO_CACHE)
  set(count 0)
  foreach(file IN ITEMS /etc/subuid /etc/subgid)
    if(EXISTS "${file}")
      file(STRINGS "${file}" ids REGEX "^${yeshello_user}:")
      if(ids)
        math(EXPR count "${count} + 1")
      endif()
    endif()
  endforeach()
  if(NOT YESHELLO_NEWUIDMAP OR NOT count EQUAL 2)
    set(free 100000)
    foreach(file IN ITEMS /etc/subuid /etc/subgid)
      if(EXISTS "${file}")
        file(STRINGS "${file}" ranges REGEX "^[^:]+:[0-9]+:[0-9]+$")
        foreach(range IN LISTS ranges)
          string(REGEX MATCH ":([0-9]+):([0-9]+)$" _ "${range}")
          math(EXPR end "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
          if(end GREATER free)
            set(free ${end})
          endif()
        endforeach()
      endif()
    endforeach()
    math(EXPR last "${free} + 65535")
    message(FATAL_ERROR "As ${yeshello_user}, the work runs in a root made in a user namespace, "
      "which needs newuidmap and newgidmap (package uidmap) and subordinate ids for "
      "${yeshello_user}, by name, in /etc/subuid and /etc/subgid: as root, apt-get install "
      "uidmap and usermod --add-subuids ${free}-${last} --add-subgids ${free}-${last} "
      "${yeshello_user}. Or run as root.")
  endif()
endmacro()

# What this machine offers for making and entering roots, or a stop that
# says what is missing. Sets yeshello_unshare: how to enter namespaces.
macro(yeshello_root_host)
  # A namespace's root, who is no one here, reads the roots and the work
  # in build/: as others may, whatever this user's umask.
  yeshello_open("${yeshello_checkout}/build" "${yeshello_roots}")
  # chroot, and what mmdebstrap runs, live in /usr/sbin, out of a user's PATH.
  if(NOT ":$ENV{PATH}:" MATCHES ":/usr/sbin:")
    set(ENV{PATH} "$ENV{PATH}:/usr/sbin:/sbin")
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE yeshello_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND id -un OUTPUT_VARIABLE yeshello_user OUTPUT_STRIP_TRAILING_WHITESPACE)
  yeshello_find_mmdebstrap()
  set(yeshello_namespace_owner "")
  set(yeshello_stage "")
  if(yeshello_uid STREQUAL "0")
    set(yeshello_mode root)
    set(yeshello_unshare unshare --mount --propagation private --pid --fork --kill-child)
    set(yeshello_remover setpriv --pdeathsig KILL ${yeshello_unshare})
    if(yeshello_userns)
      yeshello_root_userns()
    endif()
  else()
    set(yeshello_mode unshare)
    yeshello_user_ids()
    # Root inside is this user outside, and the subordinate ids the rest.
    set(yeshello_unshare unshare --map-auto --map-root-user --mount --propagation private
                         --pid --fork --kill-child)
    set(yeshello_remover setpriv --pdeathsig KILL ${yeshello_unshare})
  endif()
  # Whatever ends this process ends the namespace too.
  list(PREPEND yeshello_unshare setpriv --pdeathsig KILL)
endmacro()

# Makes the folders and files given readable by others (folders: and
# enterable), whatever the umask they were made with; folders are made.
function(yeshello_open)
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS "${path}")
      file(MAKE_DIRECTORY "${path}")
    endif()
    set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    if(IS_DIRECTORY "${path}")
      file(CHMOD "${path}" PERMISSIONS ${mode} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    else()
      file(CHMOD "${path}" PERMISSIONS ${mode})
    endif()
  endforeach()
endfunction()

# Gives folders made here to the namespace's root, where that is not this
# user (root in a user namespace), so that it can write in them.
function(yeshello_give)
  if(yeshello_namespace_owner)
    execute_process(COMMAND chown "${yeshello_namespace_owner}:${yeshello_namespace_owner}" ${ARGN}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

# Gives back to this user what a namespace's root made, as <mine> is owned
# (yeshello_give's reverse).
function(yeshello_give_back mine)
  if(yeshello_namespace_owner)
    execute_process(COMMAND chown --reference "${mine}" ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

# Runs a shell script ($1... its arguments) in namespaces of its own; REMOVE
# in the remover's, BEFORE a command that enters them.
function(yeshello_namespace script)
  cmake_parse_arguments(PARSE_ARGV 1 arg "REMOVE" "RESULT;INPUT" "ARGS;BEFORE")
  set(input "")
  if(arg_INPUT)
    set(input INPUT_FILE "${arg_INPUT}")
  endif()
  set(enter ${arg_BEFORE} ${yeshello_unshare})
  if(arg_REMOVE)
    set(enter ${yeshello_remover})
  endif()
  execute_process(COMMAND ${enter} sh -c "${script}" sh ${arg_ARGS}
    RESULT_VARIABLE failed ${input})
  if(arg_RESULT)
    set(${arg_RESULT} "${failed}" PARENT_SCOPE)
  elseif(failed)
    message(FATAL_ERROR "Failed in a namespace: ${script}")
  endif()
endfunction()

# Removes what a root left: its files belong to the ids of the namespace.
function(yeshello_remove path)
  if(EXISTS "${path}")
    yeshello_namespace([[rm -rf --one-file-system "$1"]] REMOVE ARGS "${path}")
  endif()
endfunction()

# Removes what this user's runs that are gone left: under build/root, and
# its folders for mmdebstrap in /var/tmp, whose names anyone may take
# there: only a folder (not a link) that this user owns, which no one else
# may rename (the sticky bit), is a run's.
function(yeshello_remove_stale)
  file(GLOB left "${yeshello_roots}/*-run-*")
  file(GLOB spare "${yeshello_spare}/yeshello-tmp-${yeshello_uid}-run-*")
  foreach(path IN LISTS spare)
    execute_process(COMMAND stat -c "%u %F" "${path}" OUTPUT_VARIABLE owner
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(owner STREQUAL "${yeshello_uid} directory")
      list(APPEND left "${path}")
    endif()
  endforeach()
  foreach(path IN LISTS left)
    string(REGEX MATCH "-run-([0-9]+)[^/]*$" _ "${path}")
    if(NOT EXISTS "/proc/${CMAKE_MATCH_1}")
      yeshello_remove("${path}")
    endif()
  endforeach()
endfunction()

# The archive: mmdebstrap's mirror lines in <variable>, and the suites'
# InRelease hashes, its state, in <variable>_state.
function(yeshello_archive variable suite)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ARCHIVE")
  set(urls ${arg_ARCHIVE})
  if(NOT urls)
    find_program(apt_get apt-get NO_CACHE)
    if(NOT apt_get)
      message(FATAL_ERROR "This machine has no apt: name a Debian archive with -D ARCHIVE=<url>, "
        "such as http://deb.debian.org/debian and http://deb.debian.org/debian-security.")
    endif()
    # This machine's own Debian archive, never its backports.
    execute_process(
      COMMAND apt-get indextargets --format "$(REPO_URI) $(RELEASE)" "Created-By: Packages"
              "Origin: Debian"
      OUTPUT_VARIABLE targets COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[^\n]+" targets "${targets}")
    foreach(target IN LISTS targets)
      if(NOT target MATCHES "-backports$")
        string(REGEX REPLACE " .*" "" url "${target}")
        list(APPEND urls "${url}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES urls)
    if(NOT urls)
      message(FATAL_ERROR "apt has no lists of a Debian archive here: as root, run apt-get "
        "update, or name an archive with -D ARCHIVE=<url>.")
    endif()
  endif()
  # The suite, its updates and its security updates, from whichever of the
  # archives has them.
  set(lines "")
  set(state "")
  set(index "${yeshello_roots}/InRelease-run-${yeshello_run}")
  foreach(url IN LISTS urls)
    string(REGEX REPLACE "/+$" "" url "${url}")
    foreach(part IN ITEMS "" -updates -security)
      file(DOWNLOAD "${url}/dists/${suite}${part}/InRelease" "${index}" STATUS status)
      list(GET status 0 failed)
      if(NOT failed)
        list(APPEND lines "deb ${url} ${suite}${part} main")
        file(SHA256 "${index}" hash)
        string(APPEND state "${url} ${suite}${part} ${hash}\n")
        # apt refuses an index past its Valid-Until, after minutes of work:
        # said now. (A snapshot named with ARCHIVE is read without it.)
        file(STRINGS "${index}" valid REGEX "^Valid-Until: " LIMIT_COUNT 1)
        string(REGEX REPLACE "^Valid-Until: " "" valid "${valid}")
        if(valid AND NOT arg_ARCHIVE)
          execute_process(COMMAND date -u -d "${valid}" +%s OUTPUT_VARIABLE until
            OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE unreadable)
          string(TIMESTAMP now "%s" UTC)
          if(NOT unreadable AND until LESS now)
            file(REMOVE "${index}")
            message(FATAL_ERROR "${url}/dists/${suite}${part}/InRelease expired on ${valid} "
              "(its Valid-Until), so apt refuses it: name an archive that is kept current, or a "
              "snapshot of one, with -D ARCHIVE=<url> (PUBLISHING.md, Rebuilding a release).")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
  file(REMOVE "${index}")
  if(NOT lines)
    list(JOIN urls " " urls)
    message(FATAL_ERROR "None of ${urls} has the suite ${suite}: name a Debian archive that has "
      "it with -D ARCHIVE=<url>.")
  endif()
  set(${variable} ${lines} PARENT_SCOPE)
  set(${variable}_state "${state}" PARENT_SCOPE)
endfunction()

# Whether a cached root is the one made here: this user's, in a folder
# and file that no one else may write, with the SHA-256 it was made with.
# A root that is not is removed, to be made anew.
function(yeshello_root_intact variable tarball)
  get_filename_component(folder "${tarball}" DIRECTORY)
  execute_process(COMMAND stat -c "%u %a" "${folder}" "${tarball}" OUTPUT_VARIABLE owners)
  string(REGEX MATCHALL "[0-9]+ [0-9]+" owners "${owners}")
  set(kept TRUE)
  foreach(owner IN LISTS owners)
    string(REGEX MATCH "^([0-9]+) [0-7]*([0-7])([0-7])$" _ "${owner}")
    if(NOT CMAKE_MATCH_1 STREQUAL yeshello_uid OR CMAKE_MATCH_2 MATCHES "[2367]"
       OR CMAKE_MATCH_3 MATCHES "[2367]")
      set(kept FALSE)
    endif()
  endforeach()
  set(made "")
  if(EXISTS "${tarball}.sha256")
    file(STRINGS "${tarball}.sha256" made LIMIT_COUNT 1)
  endif()
  file(SHA256 "${tarball}" now)
  if(NOT kept OR NOT now STREQUAL made)
    message(STATUS "The cached root ${tarball} is not as it was made, or others may write "
      "where it is: making it anew")
    file(REMOVE "${tarball}" "${tarball}.sha256")
    set(kept FALSE)
  endif()
  set(${variable} "${kept}" PARENT_SCOPE)
endfunction()

# yeshello_root's steps, in its scope. How the root is made (options) and
# its tarball in the cache, named by everything that makes it (tarball);
# returns it where the cache holds it.
macro(yeshello_root_recipe)
  # This machine's local certificate authorities go in too: behind a
  # TLS-intercepting proxy nothing reaches an https archive without them.
  file(GLOB authorities /usr/local/share/ca-certificates/*.crt)
  set(name "${arg_SUITE}-${arg_FOR}")
  if(arg_FRESH)
    set(cache "${yeshello_roots}")
  else()
    set(cache "${yeshello_roots}/cache")
  endif()
  set(hooks "")
  if(authorities)
    list(JOIN authorities " " copied)
    list(APPEND hooks "--customize-hook=copy-in ${copied} /usr/local/share/ca-certificates/"
                      [[--customize-hook=chroot "$1" update-ca-certificates >/dev/null 2>&1]])
  endif()
  # A root for the Quick start stands for a user's machine, where the work
  # makes roots of its own.
  if(NOT arg_FOR MATCHES "^quick-start")
    list(APPEND hooks "--customize-hook=echo ${arg_SUITE} > \"$1${yeshello_root_marker}\"")
  endif()
  list(JOIN packages "," include)
  # dpkg need not sync what is thrown away; apt's lists stay, for what the
  # work asks apt (the source of what is linked, whether it is the newest).
  set(options --variant=minbase --include=${include} --dpkgopt=force-unsafe-io
              --skip=cleanup/apt/lists ${hooks} ${arg_SUITE})
  # Debian's snapshot archive serves indexes long past their Valid-Until.
  if(arg_ARCHIVE)
    list(PREPEND options [[--aptopt=Acquire::Check-Valid-Until "false"]])
  endif()
  # In a user namespace, the root's /sys cannot be mounted; nothing that
  # makes a root needs it.
  if(yeshello_namespace_owner)
    list(PREPEND options --skip=chroot/mount/sys)
  endif()

  # The cache holds a root for each recipe and state of the archive.
  set(recipe "${options}\n${mirrors}\n${mirrors_state}")
  foreach(authority IN LISTS authorities)
    file(SHA256 "${authority}" hash)
    string(APPEND recipe "${hash}\n")
  endforeach()
  string(SHA256 key "${recipe}")
  string(SUBSTRING "${key}" 0 16 key)
  # zstd packs a root to a third in seconds; gzip would add a minute, and 20 s a run.
  find_program(zstd zstd NO_CACHE)
  set(format .tar)
  if(zstd)
    set(format .tar.zst)
  endif()
  set(tarball "${cache}/${name}-${key}${format}")
  set(intact FALSE)
  if(NOT arg_FRESH AND NOT arg_SIMULATE AND EXISTS "${tarball}")
    yeshello_root_intact(intact "${tarball}")
  endif()
  if(intact)
    message(STATUS "A root of ${arg_SUITE} for the ${arg_FOR}, as the archive is now: ${tarball}")
    set(${variable} "${tarball}" PARENT_SCOPE)
    return()
  endif()

endmacro()

# A folder for mmdebstrap's work (tmp), the partial tarball, and how
# mmdebstrap is entered (enter).
macro(yeshello_root_workdir)
  yeshello_remove_stale()
  set(tmp "${yeshello_roots}/tmp-run-${yeshello_run}")
  set(partial "${tmp}/root${format}")
  if(yeshello_mode STREQUAL "unshare")
    # mmdebstrap's namespace root may not enter a 0700 home: it builds in
    # /var/tmp, in a folder made there new under a name no one can guess,
    # and this user writes the tarball.
    execute_process(
      COMMAND mktemp -d "${yeshello_spare}/yeshello-tmp-${yeshello_uid}-run-${yeshello_run}.XXXXXXXXXX"
      OUTPUT_VARIABLE tmp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND stat -c "%u %F %a" "${tmp}" OUTPUT_VARIABLE made
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT made STREQUAL "${yeshello_uid} directory 700")
      message(FATAL_ERROR "${tmp}, just made, is not this user's own folder (${made}).")
    endif()
    set(partial "${yeshello_roots}/partial-run-${yeshello_run}${format}")
  endif()
  yeshello_open("${cache}" "${tmp}")
  yeshello_give("${tmp}")
  yeshello_seen(seen_tmp "${tmp}")
  # Root mode mounts /proc, /sys and /dev: in namespaces of their own, they end with it.
  if(yeshello_mode STREQUAL "root")
    set(enter ${yeshello_unshare})
  else()
    set(enter setpriv --pdeathsig KILL)
  endif()

endmacro()

# What the root would hold, from apt's simulated install: no root is made.
macro(yeshello_root_simulate)
  if(arg_SIMULATE)
    set(log "${yeshello_roots}/simulated-run-${yeshello_run}.log")
    message(STATUS "Asking apt what a root of ${arg_SUITE} for the ${arg_FOR} would hold")
    execute_process(
      COMMAND ${enter} env "TMPDIR=${seen_tmp}" "HOME=${seen_tmp}" sh -c [[umask 022 && exec "$0" "$@"]]
              "${YESHELLO_MMDEBSTRAP}" --verbose --simulate --mode=${yeshello_mode} ${options} /dev/null ${mirrors}
      OUTPUT_FILE "${log}" ERROR_FILE "${log}" RESULT_VARIABLE failed)
    yeshello_remove("${tmp}")
    if(failed)
      file(STRINGS "${log}" errors REGEX "^E: ")
      list(JOIN errors "\n  " errors)
      message(FATAL_ERROR "apt cannot say what a root of ${arg_SUITE} would hold:\n  ${errors}")
    endif()
    set(${variable} "${log}" PARENT_SCOPE)
    return()
  endif()
endmacro()

# mmdebstrap makes the root, saying how far it is; the tarball goes into
# the cache.
macro(yeshello_root_make)
  message(STATUS "Making a root of ${arg_SUITE} for the ${arg_FOR} with mmdebstrap "
    "(${yeshello_mode} mode), from ${mirrors}")
  string(TIMESTAMP started "%s")
  # Its progress, from apt's own lines, and its whole log beside.
  set(log "${yeshello_roots}/mmdebstrap-run-${yeshello_run}.log")
  yeshello_seen(seen_partial "${partial}")
  execute_process(
    COMMAND ${enter} env "TMPDIR=${seen_tmp}" "HOME=${seen_tmp}" sh -c [[umask 022 && "$0" "$@" 2>&1]]
            "${YESHELLO_MMDEBSTRAP}" --verbose --mode=${yeshello_mode} ${options} "${seen_partial}" ${mirrors}
    COMMAND /usr/bin/python3 "${yeshello_cmake}/progress.py" "${log}"
    RESULTS_VARIABLE results)
  list(GET results 0 failed)
  if(failed)
    yeshello_remove("${tmp}")
    file(REMOVE "${partial}")
    # A package the suite lacks is said in a sentence, apt's words aside.
    file(STRINGS "${log}" missing REGEX "Unable to locate package |has no installation candidate")
    list(TRANSFORM missing REPLACE ".*Unable to locate package ([^ ]+).*" "\\1")
    list(TRANSFORM missing REPLACE ".*Package '?([^ ']+)'? has no installation candidate.*" "\\1")
    if(missing)
      list(REMOVE_DUPLICATES missing)
      list(JOIN missing ", " missing)
      message(FATAL_ERROR "Debian ${arg_SUITE} has no package ${missing}, which cmake/deps.cmake "
        "names for the ${arg_FOR}: name another suite in cmake/suite.cmake, or another package "
        "there (apt-cache policy <package> in a root of the suite tells what it has). "
        "mmdebstrap's log: ${log}")
    endif()
    file(READ "${log}" tail)
    string(LENGTH "${tail}" length)
    if(length GREATER 2000)
      math(EXPR length "${length} - 2000")
      string(SUBSTRING "${tail}" ${length} -1 tail)
    endif()
    message(FATAL_ERROR "mmdebstrap could not make a root of ${arg_SUITE}; the end of its log "
      "(all of it in ${log}):\n${tail}")
  endif()
  file(REMOVE "${log}")
  # One root of each kind in the cache: the newest.
  file(GLOB older "${cache}/${name}-*.tar*")
  foreach(file IN LISTS older)
    file(REMOVE "${file}")
  endforeach()
  file(RENAME "${partial}" "${tarball}")
  # This user's, though a namespace's root made it; others may read it (a
  # namespace's root unpacks it) but never write it.
  yeshello_give_back("${cache}" "${tarball}")
  yeshello_open("${cache}" "${tarball}")
  file(SHA256 "${tarball}" made)
  file(WRITE "${tarball}.sha256" "${made}\n")
  yeshello_remove("${tmp}")
  string(TIMESTAMP now "%s")
  math(EXPR seconds "${now} - ${started}")
  message(STATUS "Made a root of ${arg_SUITE} for the ${arg_FOR} in ${seconds} s")
  set(${variable} "${tarball}" PARENT_SCOPE)
endmacro()

function(yeshello_root variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SIMULATE" "FOR;SUITE;FRESH" "PACKAGES;ARCHIVE")
  if(NOT arg_SUITE)
    set(arg_SUITE ${YESHELLO_SUITE})
  endif()
  yeshello_root_host()
  if(NOT arg_SIMULATE)
    yeshello_space(${arg_FOR})
  endif()
  # A root to verify a release in holds what its commit lists, given.
  set(packages "")
  if(NOT arg_FOR STREQUAL "verify")
    yeshello_packages(packages ${arg_FOR})
  endif()
  # Every root trusts what this machine trusts (below).
  list(APPEND packages ca-certificates ${arg_PACKAGES})
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  # A verification's root that holds the release's own packages is the release's.
  yeshello_packages(release_packages release)
  list(APPEND release_packages ca-certificates)
  list(REMOVE_DUPLICATES release_packages)
  list(SORT release_packages)
  if(arg_FOR STREQUAL "verify" AND packages STREQUAL release_packages)
    set(arg_FOR release)
  endif()
  file(MAKE_DIRECTORY "${yeshello_roots}")
  yeshello_archive(mirrors ${arg_SUITE} ARCHIVE ${arg_ARCHIVE})

  yeshello_root_recipe()
  yeshello_root_workdir()
  yeshello_root_simulate()
  yeshello_root_make()
endfunction()


function(yeshello_root_run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "INTERACTIVE;HARDENED;GIT" "TARBALL;USER;RESULT;SOURCE"
                        "ENV;BIND;KEYS;COPY_OUT;COMMAND")
  if(NOT arg_USER)
    set(arg_USER root)
  endif()
  yeshello_root_host()
  set(dir "${yeshello_roots}/root-run-${yeshello_run}")
  set(out "${yeshello_roots}/out-run-${yeshello_run}")
  yeshello_remove_stale()
  yeshello_remove("${dir}")
  yeshello_remove("${out}")
  file(MAKE_DIRECTORY "${dir}" "${out}")
  yeshello_give("${dir}" "${out}")
  # Pairs of paths, a line each; the path inside holds no =, the one outside may.
  foreach(kind IN ITEMS BIND KEYS)
    set(${kind} "")
    foreach(pair IN LISTS arg_${kind})
      string(REGEX MATCH "^(.*)=([^=]*)$" _ "${pair}")
      set(inside "${CMAKE_MATCH_2}")
      set(outside "${CMAKE_MATCH_1}")
      if(kind STREQUAL "BIND")
        yeshello_seen(outside "${outside}")
      endif()
      string(APPEND ${kind} "${outside}\n${inside}\n")
    endforeach()
  endforeach()
  # The checkout as Debian's umask would leave it, packed here: the
  # namespace's root may not read this user's files.
  set(source "${arg_SOURCE}")
  if(NOT source)
    set(source "${out}/checkout.tar")
    set(git --exclude=./.git)
    if(arg_GIT)
      set(git "")
    endif()
    execute_process(COMMAND tar -C "${yeshello_checkout}" --exclude=./build --exclude=./dist ${git}
                            --owner=0 --group=0 --numeric-owner --mode=go=u,go-w -cf "${source}" .
      COMMAND_ERROR_IS_FATAL ANY)
    yeshello_open("${source}")
  endif()
  list(JOIN arg_COPY_OUT "\n" copies)
  list(JOIN arg_ENV "\n" envs)
  set(input INPUT /dev/null)
  if(arg_INTERACTIVE)
    set(input "")
  endif()
  yeshello_seen(seen_tarball "${arg_TARBALL}")
  yeshello_seen(seen_dir "${dir}")
  yeshello_seen(seen_out "${out}")
  yeshello_seen(seen_source "${source}")
  set(ENV{ROOT_TARBALL} "${seen_tarball}")
  set(ENV{ROOT_DIR} "${seen_dir}")
  set(ENV{ROOT_OUT} "${seen_out}/copied.tar")
  set(ENV{ROOT_SOURCE} "${seen_source}")
  set(ENV{ROOT_USER} "${arg_USER}")
  set(ENV{ROOT_BINDS} "${BIND}")
  set(ENV{ROOT_KEYS} "${KEYS}")
  set(ENV{ROOT_COPIES} "${copies}\n")
  set(ENV{ROOT_ENV} "${envs}")
  set(ENV{ROOT_HARDENED} "")
  if(arg_HARDENED)
    set(ENV{ROOT_HARDENED} 1)
  endif()
  # Keys only root may read, for a namespace whose root is no one: copied
  # into a file system in memory, in a mount namespace that ends with the
  # command, and given to the namespace's root. (No ; in the script: it is
  # a CMake list's item.)
  set(enter "")
  if(arg_KEYS AND yeshello_namespace_owner)
    set(keys "${yeshello_roots}/keys-run-${yeshello_run}")
    file(MAKE_DIRECTORY "${keys}")
    yeshello_seen(seen_keys "${keys}")
    set(enter unshare --mount --propagation private sh -c [[
      mount -t tmpfs -o mode=0700,size=16m tmpfs "$0" || exit 1
      keys=$ROOT_KEYS ROOT_KEYS= n=0
      while IFS= read -r outside && IFS= read -r inside
      do
        n=$((n + 1)) && /usr/bin/python3 "$3" bring --path "$outside" --out "$0/$n" || exit 1
        ROOT_KEYS="$ROOT_KEYS$1/$n
$inside
"
      done <<EOF
$keys
EOF
      chown -R "$2:$2" "$0" && chmod 0400 "$0"/* && shift 3 && export ROOT_KEYS && exec "$@"]]
      "${keys}" "${seen_keys}" ${yeshello_namespace_owner} "${yeshello_cmake}/release/verify.py")
  endif()
  # cmake/enter-root.sh unpacks the root and runs the command there.
  file(READ "${yeshello_cmake}/enter-root.sh" script)
  yeshello_namespace("${script}" RESULT failed ${input} BEFORE ${enter} ARGS ${arg_COMMAND})
  yeshello_remove("${dir}")
  # What the command made comes back as a tar stream, unpacked here as data:
  # folders and regular files only.
  if(EXISTS "${out}/copied.tar")
    foreach(path IN LISTS arg_COPY_OUT)
      file(REMOVE_RECURSE "${yeshello_checkout}/${path}")
    endforeach()
    execute_process(COMMAND /usr/bin/python3 "${yeshello_cmake}/release/verify.py" unpack
                            --into "${yeshello_checkout}" --from "${out}/copied.tar"
      RESULT_VARIABLE unpacked)
    if(unpacked AND NOT failed)
      set(failed "${unpacked}")
    endif()
  endif()
  yeshello_remove("${out}")
  if(keys)
    file(REMOVE_RECURSE "${keys}")
  endif()
  # A fresh root, made outside the cache, serves once.
  get_filename_component(folder "${arg_TARBALL}" DIRECTORY)
  if(folder STREQUAL yeshello_roots)
    file(REMOVE "${arg_TARBALL}" "${arg_TARBALL}.sha256")
  endif()
  file(REMOVE_RECURSE "${yeshello_roots}/bound-run-${yeshello_run}")
  if(arg_RESULT)
    set(${arg_RESULT} "${failed}" PARENT_SCOPE)
  elseif(failed)
    message(FATAL_ERROR "Failed in the root: ${arg_COMMAND}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT FOR)
    set(FOR tests)
  endif()
  yeshello_root(tarball FOR ${FOR} FRESH "${FRESH}" SUITE ${SUITE} ARCHIVE ${ARCHIVE})
  set(interactive "")
  if(NOT RUN)
    set(RUN bash)
    set(interactive INTERACTIVE)
  endif()
  separate_arguments(command UNIX_COMMAND "${RUN}")
  yeshello_root_run(TARBALL "${tarball}" ${interactive} GIT COPY_OUT ${COPY_OUT} RESULT failed
                    COMMAND ${command})
  if(failed)
    message(FATAL_ERROR "${RUN} failed in the root (${failed}).")
  endif()
endif()
