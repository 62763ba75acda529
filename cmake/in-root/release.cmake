# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# The release's half in a root, which cmake/release.cmake makes. It holds the
# keys: the build (cmake/release/build.cmake, the commit's code) runs in a
# sandbox without them and sends this half what it signs.
#   cmake [-D ALLOW_DIRTY=ON] [-D SOURCE=<tar> -D COMMIT=<c> -D SOURCE_COMMIT=<c> -D TRIAL=ON|OFF]
#         -P cmake/in-root/release.cmake
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(work "${checkout}/build/release")
include("${checkout}/cmake/root.cmake")
include("${checkout}/cmake/sandbox.cmake")
include("${checkout}/cmake/release/inputs.cmake")
include("${checkout}/cmake/release/authenticode.cmake")
yeshello_require_root("the release's packages: a release is made with cmake -P cmake/release.cmake")
release_check_settings(--file ${key_settings})

# The source, made by git before any of the commit's code runs.
if(SOURCE)
  set(source "${SOURCE}")
  set(commit "${COMMIT}")
  set(source_commit "${SOURCE_COMMIT}")
  set(dirty "${TRIAL}")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(YESHELLO_TRIAL "${dirty}")
  include("${checkout}/cmake/release/contents.cmake")
else()
  set(source "${work}/source.tar")
  file(REMOVE_RECURSE "${work}")
  release_source("${source}")
endif()

# The build's environment is its own: compilers, flags, archiver options,
# CMAKE_* and the locale all change bytes, so none of these reaches it.
execute_process(COMMAND "${CMAKE_COMMAND}" -E environment OUTPUT_VARIABLE environment)
string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_]*=" names "${environment}")
list(TRANSFORM names REPLACE "[\n=]" "")
list(REMOVE_ITEM names ${inputs} PATH HOME)
list(SORT names)
list(JOIN names " " ignored)
message(STATUS "The release ignores the environment's ${ignored}")
set(env "SOURCE_DATE_EPOCH=${epoch}")
foreach(name IN LISTS publisher_settings)
  if(NOT "$ENV{${name}}" STREQUAL "")
    list(APPEND env "${name}=$ENV{${name}}")
  endif()
endforeach()

# Authenticode: the settings checked before anything is built. The build
# holds no key: the signatures are made here, between its runs, of what
# it made, taken as data.
set(cert "$ENV{YESHELLO_AUTHENTICODE_CERT}")
set(timestamp "$ENV{YESHELLO_AUTHENTICODE_TIMESTAMP_URL}")
release_authenticode_check(EPOCH "${epoch}" CERT "${cert}" KEY "$ENV{YESHELLO_AUTHENTICODE_KEY}"
                           TIMESTAMP "${timestamp}")

# Made aside, and moved to dist/ only once it is whole: a release that
# fails or is refused leaves an earlier one as it was.
set(dist "${work}/dist")
release_built_files(files "$ENV{YESHELLO_DOWNLOAD_URL}")
macro(release_build out)
  release_in_sandbox(SOURCE "${source}" WORK "${work}" OUT "${out}" FILES ${files} ${ARGN}
    ENV ${env} ARGS -D "COMMIT=${commit}" -D "SOURCE_COMMIT=${source_commit}" -D "TRIAL=${dirty}")
endmacro()
if(cert)
  # Signed as anyone rebuilds a signed release: yeshello.exe signed from a
  # first build, the MSI from a second that attaches its signature, and
  # the release a third with both (release_authenticode_sign).
  set(signatures "${work}/signatures")
  file(REMOVE_RECURSE "${signatures}")
  file(MAKE_DIRECTORY "${signatures}")
  list(APPEND env "YESHELLO_AUTHENTICODE_SIGNATURES=${signatures}")
  release_build("${work}/unsigned")
  release_authenticode_sign(FROM "${work}/unsigned/${YESHELLO_WINDOWS_ARCHIVE}"
    MEMBER "${YESHELLO_WINDOWS_FOLDER}/yeshello.exe" NAME yeshello.exe EPOCH "${epoch}" CERT "${cert}"
    KEY "$ENV{YESHELLO_AUTHENTICODE_KEY}" TIMESTAMP "${timestamp}" SIGNATURES "${signatures}")
  release_build("${work}/exe-signed" FETCHED READ "${signatures}")
  release_authenticode_sign(FROM "${work}/exe-signed/${YESHELLO_MSI}" NAME yeshello.msi EPOCH "${epoch}"
    CERT "${cert}" KEY "$ENV{YESHELLO_AUTHENTICODE_KEY}" TIMESTAMP "${timestamp}"
    SIGNATURES "${signatures}")
  release_build("${dist}" FETCHED READ "${signatures}")
  release_authenticode_shipped(DIST "${dist}" ZIP "${YESHELLO_WINDOWS_ARCHIVE}"
    MEMBER "${YESHELLO_WINDOWS_FOLDER}/yeshello.exe" MSI "${YESHELLO_MSI}" SIGNATURES "${signatures}")
  file(REMOVE_RECURSE "${work}/unsigned" "${work}/exe-signed")
else()
  release_build("${dist}")
endif()

# The publisher's signature of the sums: it carries the time of signing and
# is the key holder's, so it is not part of what a rebuild reproduces.
set(key "$ENV{YESHELLO_MINISIGN_KEY}")
if(NOT key STREQUAL "")
  # With no network either, and nothing else to write to.
  yeshello_sandbox(TREE "${dist}" READ "${key}" RESULT failed
    COMMAND minisign -S -s "${key}" -m "${dist}/${YESHELLO_SUMS}")
  if(failed)
    message(FATAL_ERROR "minisign could not sign with ${key} (YESHELLO_MINISIGN_KEY): "
      "it must be an unencrypted secret key (minisign -G -W).")
  endif()
endif()

file(REMOVE_RECURSE "${checkout}/dist")
file(RENAME "${dist}" "${checkout}/dist")
# Made from the machine, the machine's half says where it is.
if(NOT SOURCE)
  file(GLOB made RELATIVE "${checkout}/dist" "${checkout}/dist/*")
  list(JOIN made "\n  " made)
  message(NOTICE "The release is in ${checkout}/dist:\n  ${made}")
endif()
