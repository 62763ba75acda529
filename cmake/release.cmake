# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Builds everything that ships into dist/, from a clean checkout:
#   cmake [-D ARCHIVE=<url>...] -P cmake/release.cmake
#
# What dist/ holds is in cmake/release/contents.cmake. The same commit gives
# the same bytes, wherever, whenever and by whomever it is built: it is built
# in a root made fresh from the Debian archive (cmake/root.cmake), whose
# packages are then the archive's newest, and recorded; every time inside
# comes from SOURCE_DATE_EPOCH (by default the last commit's time); owners,
# modes and order are fixed; and the builds and packing run in an
# environment of the release's own.
#
# Inputs, all optional:
#   -D ALLOW_DIRTY=ON        release a tree with uncommitted changes, its
#                            files named <version>~dirty
#   SOURCE_DATE_EPOCH        the time written into the release
#   YESHELLO_MAINTAINER      who publishes it, "Name <address>", for the
#                            package's Maintainer and the SBOM's supplier
#   YESHELLO_URL             the project's web address, for the installer's
#                            Add/Remove entry and the SBOM
#   YESHELLO_DOWNLOAD_URL    the address the release's files are served from:
#                            adds winget's and Scoop's manifests, which name it
#   YESHELLO_WINGET_ID       the package's identifier in winget (by default
#                            yeshello.yeshello)
#   YESHELLO_MINISIGN_KEY       an unencrypted minisign secret key: signs SHA256SUMS
#   YESHELLO_AUTHENTICODE_CERT  a PEM certificate (chain) and its unencrypted PEM
#   YESHELLO_AUTHENTICODE_KEY   private key: Authenticode-sign yeshello.exe and the MSI
#   YESHELLO_AUTHENTICODE_TIMESTAMP_URL  a time-stamping authority (RFC 3161)
#                            that countersigns those signatures
# The files these name are bound into the root read-only, never copied, and
# never into the sandbox the commit's build code runs in.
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
yeshello_root_host()
set(source "${checkout}/build/release-source/source.tar")
file(REMOVE_RECURSE "${checkout}/build/release-source")
release_source("${source}")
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
yeshello_root(tarball FOR release FRESH ARCHIVE ${ARCHIVE})
yeshello_root_run(TARBALL "${tarball}" HARDENED SOURCE "${source}" ENV ${env}
  BIND "${source}=/run/yeshello/source.tar" KEYS ${keys} COPY_OUT dist RESULT failed
  COMMAND cmake -D SOURCE=/run/yeshello/source.tar -D "COMMIT=${commit}"
                -D "SOURCE_COMMIT=${source_commit}" -D "TRIAL=${dirty}" -P cmake/in-root/release.cmake)
file(REMOVE_RECURSE "${checkout}/build/release-source")
file(REMOVE "${tarball}")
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
