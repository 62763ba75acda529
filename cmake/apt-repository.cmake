# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Adds a release's Debian package to the APT repository a publisher serves,
# making the repository the first time, and signs it, as any user:
#   YESHELLO_APT_KEY=<OpenPGP secret key file> \
#   cmake -D RELEASE=<the release's folder> -D REPOSITORY=<the repository's folder>
#         -P cmake/apt-repository.cmake
#
# Settings, from the environment:
#   YESHELLO_APT_KEY         an unencrypted OpenPGP secret key (gpg
#                            --export-secret-keys): signs the repository; a
#                            repository keeps the key it was first signed with
#   SOURCE_DATE_EPOCH        the time the repository is dated and signed at
#                            (by default now): the same packages, key and time
#                            give the same bytes
#   YESHELLO_APT_VALID_DAYS  how many days after that apt takes the repository
#                            as current (by default 90): sign it again before
#                            then, or users' apt update stops at it
#
# The repository keeps every package it held; what this makes anew is its
# indexes, their signatures and its public key file, written over their
# earlier versions. Nothing else in the folder is touched. The work runs in
# a root of the project's suite (cmake/root.cmake), where apt-ftparchive
# writes the indexes and gpg signs them (cmake/release/apt_repository.py).
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")

if(NOT RELEASE OR NOT REPOSITORY)
  message(FATAL_ERROR "Give the release's folder and the repository's: cmake -D RELEASE=dist "
    "-D REPOSITORY=<folder> -P cmake/apt-repository.cmake (with YESHELLO_APT_KEY set).")
endif()
get_filename_component(release "${RELEASE}" ABSOLUTE)
get_filename_component(repository "${REPOSITORY}" ABSOLUTE)
file(GLOB debs "${release}/yeshello_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${release} holds ${count} packages named yeshello_*.deb, not one: give "
    "the folder of one release.")
endif()
set(key "$ENV{YESHELLO_APT_KEY}")
if(key STREQUAL "")
  message(FATAL_ERROR "YESHELLO_APT_KEY is not set: give the file of the OpenPGP secret key "
    "that signs the repository (gpg --export-secret-keys <key> > <file>).")
endif()
get_filename_component(key "${key}" ABSOLUTE)
if(NOT EXISTS "${key}" OR IS_DIRECTORY "${key}")
  message(FATAL_ERROR "YESHELLO_APT_KEY names ${key}, which is not a file.")
endif()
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
if(EXISTS "${repository}" AND NOT IS_DIRECTORY "${repository}")
  message(FATAL_ERROR "REPOSITORY names ${repository}, which is not a folder.")
endif()

get_filename_component(deb_name "${debs}" NAME)
set(binds "${debs}=/run/yeshello/${deb_name}" "${key}=/run/yeshello/apt-key")
set(existing "")
if(EXISTS "${repository}")
  list(APPEND binds "${repository}=/run/yeshello/repository")
  set(existing --existing /run/yeshello/repository)
endif()
set(made build/apt-repository)
file(REMOVE_RECURSE "${checkout}/${made}")
yeshello_root(tarball FOR repository ARCHIVE ${ARCHIVE})
yeshello_root_run(TARBALL "${tarball}" BIND ${binds} COPY_OUT ${made} RESULT failed
  COMMAND /usr/bin/python3 cmake/release/apt_repository.py --deb "/run/yeshello/${deb_name}"
          ${existing} --out ${made} --key /run/yeshello/apt-key --epoch ${epoch}
          --valid-days ${days})
if(failed)
  message(FATAL_ERROR "The repository was not made (see above); ${repository} is as it was.")
endif()

# Into the repository: the packages it lacks, then the indexes, each written
# whole beside its earlier version and renamed over it, the signatures last.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${checkout}/${made}" "${checkout}/${made}/*")
list(SORT files)
set(order "")
foreach(pattern IN ITEMS "^pool/" "/Packages" "/Release$" "/InRelease$|/Release.gpg$" ".")
  foreach(file IN LISTS files)
    if(file MATCHES "${pattern}")
      list(APPEND order "${file}")
    endif()
  endforeach()
  list(REMOVE_ITEM files ${order})
endforeach()
foreach(file IN LISTS order)
  get_filename_component(folder "${repository}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  if(NOT EXISTS "${repository}/${file}")
    file(COPY_FILE "${checkout}/${made}/${file}" "${repository}/${file}")
  else()
    file(SHA256 "${repository}/${file}" before)
    file(SHA256 "${checkout}/${made}/${file}" after)
    if(NOT before STREQUAL after)
      file(COPY_FILE "${checkout}/${made}/${file}" "${repository}/${file}.new")
      file(RENAME "${repository}/${file}.new" "${repository}/${file}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${checkout}/${made}")
file(GLOB held RELATIVE "${repository}/pool/main" "${repository}/pool/main/*.deb")
list(JOIN held "\n  " held)
message(NOTICE "The APT repository in ${repository} is signed, and holds:\n  ${held}\n"
  "Serve the folder as it is; README's Install section gives the two lines users run.")
