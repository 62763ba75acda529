# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Adds a release's Debian package to the APT repository a publisher serves,
# making the repository the first time, and signs it, as any user, once the
# publisher's minisign key verifies the release:
#   YESHELLO_APT_KEY=<OpenPGP secret key file> [YESHELLO_APT_VALID_DAYS=<days>] \
#   cmake -D RELEASE=<the release's folder> -D REPOSITORY=<the repository's folder>
#         -D MINISIGN_PUBLIC_KEY=<the publisher's minisign public key> -P cmake/apt-repository.cmake
# What it keeps and how it publishes: HACKING, "The APT repository".
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/release/contents.cmake")

if(NOT RELEASE OR NOT REPOSITORY OR NOT MINISIGN_PUBLIC_KEY)
  message(FATAL_ERROR "Give the release's folder, the repository's and the publisher's minisign "
    "public key: cmake -D RELEASE=dist -D REPOSITORY=<folder> -D MINISIGN_PUBLIC_KEY=<file> "
    "-P cmake/apt-repository.cmake (with YESHELLO_APT_KEY set).")
endif()
get_filename_component(release "${RELEASE}" ABSOLUTE)
get_filename_component(repository "${REPOSITORY}" ABSOLUTE)
get_filename_component(public_key "${MINISIGN_PUBLIC_KEY}" ABSOLUTE)
file(GLOB deb "${release}/yeshello_*.deb")
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${release} holds ${count} files named yeshello_*.deb, not one: give "
    "the folder of one release.")
endif()
foreach(name IN ITEMS YESHELLO_SUMS YESHELLO_SIGNATURE)
  if(NOT EXISTS "${release}/${${name}}")
    message(FATAL_ERROR "${release} holds no ${${name}}: only a release its publisher signed "
      "(YESHELLO_MINISIGN_KEY) goes into the repository.")
  endif()
endforeach()
set(key "$ENV{YESHELLO_APT_KEY}")
if(key STREQUAL "")
  message(FATAL_ERROR "YESHELLO_APT_KEY is not set: give the file of the OpenPGP secret key "
    "that signs the repository (gpg --export-secret-keys <key> > <file>).")
endif()
get_filename_component(key "${key}" ABSOLUTE)
set(apt_repository_py /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/release/apt_repository.py")
execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/release/verify.py" plain
                        --file "${deb}" --file "${release}/${YESHELLO_SUMS}"
                        --file "${release}/${YESHELLO_SIGNATURE}"
  COMMAND_ERROR_IS_FATAL ANY)
set(ENV{MINISIGN_PUBLIC_KEY} "${public_key}")
execute_process(
  COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/release/verify.py" settings
          --doing "The repository cannot be made" --file YESHELLO_APT_KEY MINISIGN_PUBLIC_KEY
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
execute_process(COMMAND ${apt_repository_py} check --repository "${repository}" --key "${key}"
  COMMAND_ERROR_IS_FATAL ANY)

# Once the folder is there, the rest runs again holding a lock on it, and
# ends with this; one run at a time in a clone, whose build/apt-repository
# it makes the repository in. A folder made here and left empty goes again.
if(NOT LOCKED)
  yeshello_one_at_a_time(apt-repository)
  set(new_folder "")
  if(NOT EXISTS "${repository}")
    set(new_folder "${repository}")
    file(MAKE_DIRECTORY "${repository}")
    # Served as it is, and written by this user alone, whatever the umask.
    file(CHMOD "${repository}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  execute_process(
    COMMAND setpriv --pdeathsig KILL flock --nonblock --conflict-exit-code 75 "${repository}"
            setpriv --pdeathsig KILL "${CMAKE_COMMAND}" -D LOCKED=ON "-D RELEASE=${release}" "-D REPOSITORY=${repository}"
            "-D MINISIGN_PUBLIC_KEY=${public_key}" "-D ARCHIVE=${ARCHIVE}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE failed)
  if(failed AND new_folder)
    execute_process(COMMAND rmdir "${new_folder}" ERROR_QUIET)
  endif()
  if(failed EQUAL 75)
    message(FATAL_ERROR "Another apt-repository run is adding to ${repository}: let it end, "
      "then run this again.")
  elseif(failed)
    message(FATAL_ERROR "The repository was not made; ${repository} is as it was.")
  endif()
  return()
endif()

get_filename_component(deb_name "${deb}" NAME)
set(made build/apt-repository)
file(REMOVE_RECURSE "${checkout}/${made}")
set(yeshello_userns ON)
yeshello_root(tarball FOR repository ARCHIVE ${ARCHIVE})
set(inside /run/yeshello)
yeshello_root_run(TARBALL "${tarball}" HARDENED BIND "${deb}=${inside}/${deb_name}"
  "${release}/${YESHELLO_SUMS}=${inside}/sums" "${release}/${YESHELLO_SIGNATURE}=${inside}/sums.minisig"
  "${public_key}=${inside}/minisign.pub" "${repository}=${inside}/repository"
  KEYS "${key}=${inside}/apt-key" COPY_OUT ${made} RESULT failed
  COMMAND cmake -D "DEB=${inside}/${deb_name}" -D "SUMS=${inside}/sums" -D "PUBLIC_KEY=${inside}/minisign.pub"
                -D "EXISTING=${inside}/repository" -D "KEY=${inside}/apt-key" -D EPOCH=${epoch}
                -D DAYS=${days} -D OUT=${made} -P cmake/in-root/apt-repository.cmake)
if(failed)
  message(FATAL_ERROR "Making the repository in its root failed (see above).")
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
