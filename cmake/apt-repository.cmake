# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Adds a release's Debian package to the APT repository a publisher serves,
# making the repository the first time, and signs it, as any user:
#   YESHELLO_APT_KEY=<OpenPGP secret key file> [YESHELLO_APT_VALID_DAYS=<days>] \
#   cmake -D RELEASE=<the release's folder> -D REPOSITORY=<the repository's folder>
#         -P cmake/apt-repository.cmake
# What it keeps and how it publishes: HACKING, "The APT repository".
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")

if(NOT RELEASE OR NOT REPOSITORY)
  message(FATAL_ERROR "Give the release's folder and the repository's: cmake -D RELEASE=dist "
    "-D REPOSITORY=<folder> -P cmake/apt-repository.cmake (with YESHELLO_APT_KEY set).")
endif()
get_filename_component(release "${RELEASE}" ABSOLUTE)
get_filename_component(repository "${REPOSITORY}" ABSOLUTE)
foreach(kind IN ITEMS deb buildinfo)
  file(GLOB ${kind} "${release}/yeshello_*.${kind}")
  list(LENGTH ${kind} count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${release} holds ${count} files named yeshello_*.${kind}, not one: give "
      "the folder of one release.")
  endif()
endforeach()
set(key "$ENV{YESHELLO_APT_KEY}")
if(key STREQUAL "")
  message(FATAL_ERROR "YESHELLO_APT_KEY is not set: give the file of the OpenPGP secret key "
    "that signs the repository (gpg --export-secret-keys <key> > <file>).")
endif()
get_filename_component(key "${key}" ABSOLUTE)
set(apt_repository_py /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/release/apt_repository.py")
execute_process(
  COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/release/verify.py" settings
          --doing "The repository cannot be made" --file YESHELLO_APT_KEY
  COMMAND_ERROR_IS_FATAL ANY)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  string(TIMESTAMP epoch "%s" UTC)
endif()
set(days "$ENV{YESHELLO_APT_VALID_DAYS}")
if(days STREQUAL "")
  set(days 90)
endif()
if(NOT epoch MATCHES "^[0-9]+$" OR NOT days MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970 and "
    "YESHELLO_APT_VALID_DAYS a number of days, not '${epoch}' and '${days}'.")
endif()
execute_process(COMMAND ${apt_repository_py} check --repository "${repository}" COMMAND_ERROR_IS_FATAL ANY)

# Once the folder is there, the rest runs again holding a lock on it, and
# ends with this; one run at a time in a clone, whose build/apt-repository
# it makes the repository in.
if(NOT LOCKED)
  yeshello_one_at_a_time(apt-repository)
  file(MAKE_DIRECTORY "${repository}")
  execute_process(
    COMMAND setpriv --pdeathsig KILL flock --nonblock --conflict-exit-code 75 "${repository}"
            setpriv --pdeathsig KILL "${CMAKE_COMMAND}" -D LOCKED=ON "-D RELEASE=${release}" "-D REPOSITORY=${repository}"
            "-D ARCHIVE=${ARCHIVE}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE failed)
  if(failed EQUAL 75)
    message(FATAL_ERROR "Another apt-repository run is adding to ${repository}: let it end, "
      "then run this again.")
  elseif(failed)
    message(FATAL_ERROR "The repository was not made (see above); ${repository} is as it was.")
  endif()
  return()
endif()

get_filename_component(deb_name "${deb}" NAME)
set(made build/apt-repository)
file(REMOVE_RECURSE "${checkout}/${made}")
set(yeshello_userns ON)
yeshello_root(tarball FOR repository ARCHIVE ${ARCHIVE})
yeshello_root_run(TARBALL "${tarball}" HARDENED BIND "${deb}=/run/yeshello/${deb_name}"
  "${buildinfo}=/run/yeshello/record" "${repository}=/run/yeshello/repository"
  KEYS "${key}=/run/yeshello/apt-key" COPY_OUT ${made} RESULT failed
  COMMAND cmake -D "DEB=/run/yeshello/${deb_name}" -D RECORD=/run/yeshello/record
                -D EXISTING=/run/yeshello/repository
                -D KEY=/run/yeshello/apt-key -D EPOCH=${epoch} -D DAYS=${days} -D OUT=${made}
                -P cmake/in-root/apt-repository.cmake)
if(failed)
  message(FATAL_ERROR "The repository was not made (see above); ${repository} is as it was.")
endif()
execute_process(COMMAND ${apt_repository_py} publish --made "${checkout}/${made}"
                        --repository "${repository}"
  COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS "${checkout}/${made}/fingerprint" fingerprint REGEX "^[0-9A-F]+$" LIMIT_COUNT 1)
file(REMOVE_RECURSE "${checkout}/${made}")
file(GLOB held RELATIVE "${repository}/pool/main" "${repository}/pool/main/*.deb")
list(JOIN held "\n  " held)
message(NOTICE "The APT repository in ${repository} is signed, and holds:\n  ${held}\n"
  "Serve the folder as it is, and publish its key's fingerprint, ${fingerprint}, where users "
  "read its address: README's Install section gives the lines users run, and how they compare "
  "the key with it.")
