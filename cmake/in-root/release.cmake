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

# Authenticode: the settings checked before anything is built; the build
# sends each file to sign to the signer, which alone holds the key.
set(cert "$ENV{YESHELLO_AUTHENTICODE_CERT}")
set(timestamp "$ENV{YESHELLO_AUTHENTICODE_TIMESTAMP_URL}")
release_authenticode_check(EPOCH "${epoch}" CERT "${cert}" KEY "$ENV{YESHELLO_AUTHENTICODE_KEY}"
                           TIMESTAMP "${timestamp}")
set(wrap "")
set(read "")
if(cert)
  set(signer "${work}/signer")
  file(REMOVE_RECURSE "${signer}")
  file(MAKE_DIRECTORY "${signer}")
  set(stamp "")
  if(timestamp)
    set(stamp "--timestamp=${timestamp}")
  endif()
  set(wrap /usr/bin/python3 "${checkout}/cmake/release/signer.py" serve --socket "${signer}/socket"
           --cert "${cert}" --key "$ENV{YESHELLO_AUTHENTICODE_KEY}" --epoch "${epoch}" ${stamp} --)
  list(APPEND env "YESHELLO_AUTHENTICODE_SIGNER=${signer}/socket")
  set(read "${signer}")
endif()

# Made aside, and moved to dist/ only once it is whole: a release that
# fails or is refused leaves an earlier one as it was.
set(dist "${work}/dist")
release_built_files(files "$ENV{YESHELLO_DOWNLOAD_URL}")
release_in_sandbox(SOURCE "${source}" WORK "${work}" OUT "${dist}" FILES ${files} READ ${read}
  ENV ${env} WRAP ${wrap} ARGS -D "COMMIT=${commit}" -D "SOURCE_COMMIT=${source_commit}" -D "TRIAL=${dirty}")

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
