# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Builds everything that ships into dist/, from a clean checkout:
#   cmake [-D ARCHIVE=<url>...] [-D ALLOW_DIRTY=ON] [-D FRESH=ON] -P cmake/release.cmake
# What dist/ holds is cmake/release/contents.cmake's; the publisher's
# settings, from the environment, are PUBLISHING.md's ("Every setting");
# ALLOW_DIRTY releases a tree with uncommitted changes, as
# <version>~dirty; FRESH makes its root anew though the cache holds one
# of the archive as it is.
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include("${CMAKE_CURRENT_LIST_DIR}/release/inputs.cmake")

# The work itself (cmake/in-root/release.cmake) runs in a fresh root, in a
# user namespace whose root is no one on this machine, even as root; it is
# given only the commit, as git archive makes it here, and the keys.
include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")
set(yeshello_userns ON)
release_check_settings(--file ${key_settings})
find_program(YESHELLO_GIT git NO_CACHE)
if(NOT YESHELLO_GIT)
  message(FATAL_ERROR "A release is made from its commit, which git gives (Debian package git).")
endif()
set(source "${checkout}/build/release-source/source.tar")
file(REMOVE_RECURSE "${checkout}/build/release-source")
release_source("${source}")
# The certificate is valid at the signing time, the commit's: said in
# seconds where this machine has openssl, not after the root is made.
find_program(YESHELLO_OPENSSL openssl NO_CACHE)
if(YESHELLO_OPENSSL)
  include("${CMAKE_CURRENT_LIST_DIR}/release/authenticode.cmake")
  release_authenticode_check(EPOCH "${epoch}" CERT "$ENV{YESHELLO_AUTHENTICODE_CERT}"
    KEY "$ENV{YESHELLO_AUTHENTICODE_KEY}" QUIET)
endif()
yeshello_root_host()
set(env "SOURCE_DATE_EPOCH=${epoch}")
set(keys "")
foreach(name IN LISTS inputs)
  set(value "$ENV{${name}}")
  if(value STREQUAL "" OR name STREQUAL "SOURCE_DATE_EPOCH")
    continue()
  endif()
  if(name IN_LIST key_settings)
    get_filename_component(value "${value}" ABSOLUTE)
    list(APPEND keys "${value}=/run/yeshello/${name}")
    set(value "/run/yeshello/${name}")
  endif()
  list(APPEND env "${name}=${value}")
endforeach()
yeshello_root(tarball FOR release FRESH "${FRESH}" ARCHIVE ${ARCHIVE})
yeshello_root_run(TARBALL "${tarball}" HARDENED SOURCE "${source}" ENV ${env}
  BIND "${source}=/run/yeshello/source.tar" KEYS ${keys} COPY_OUT dist RESULT failed
  COMMAND cmake -D SOURCE=/run/yeshello/source.tar -D "COMMIT=${commit}"
                -D "SOURCE_COMMIT=${source_commit}" -D "TRIAL=${dirty}" -P cmake/in-root/release.cmake)
file(REMOVE_RECURSE "${checkout}/build/release-source")
if(failed)
  message(FATAL_ERROR "The release failed (see above).")
endif()
file(GLOB made RELATIVE "${checkout}/dist" "${checkout}/dist/*")
list(LENGTH made count)
list(JOIN made "\n  " made)
message(NOTICE "It holds:\n  ${made}")
release_placeholder_note()
set(signed "unsigned")
if(NOT "$ENV{YESHELLO_MINISIGN_KEY}" STREQUAL "")
  set(signed "signed")
endif()
message(NOTICE "Made: the release of commit ${commit}, ${signed}, ${count} files, in ${checkout}/dist")
