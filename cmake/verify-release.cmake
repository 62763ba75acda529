# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Rebuilds a downloaded release from its source and says whether every file
# is the same, run in a clone of yeshello, as any user:
#   cmake -D RELEASE=<folder holding the release's files> [-D ARCHIVE=<url>...]
#         -P cmake/verify-release.cmake
#
# A download is hostile input. cmake/release/verify.py reads it as data
# before anything else: the folder must hold plain files with plain names,
# every field taken from the .buildinfo is checked against the rule it
# follows, and the one member needed from the zip is read by its exact name
# into a file of this script's choosing. Git runs without hooks or any
# configuration but the clone's own.
#
# The .buildinfo names the suite, the commit, the epoch and the Debian
# packages the release was built with. The rebuild runs in a root made fresh
# of that suite with those packages (cmake/root.cmake), from this machine's
# Debian archive or the ones -D ARCHIVE names, as an unprivileged user,
# with the release bound in read-only. Packages whose versions there differ
# from the record are named first: they are the likely cause of any
# difference. The recorded commit is checked out and released in
# build/verify-release, and each file of the release is compared with the
# rebuild's. Authenticode signatures cannot be made again without the key,
# so they are taken from the release and attached to the rebuild's files: a
# signed file is then identical only if what the signature covers is; the
# signatures themselves are not checked here. SHA256SUMS.minisig is left
# out: minisign checks it (README).
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT RELEASE)
  message(FATAL_ERROR "Usage: cmake -D RELEASE=<folder holding the release> -P cmake/verify-release.cmake")
endif()
get_filename_component(release "${RELEASE}" ABSOLUTE)
set(verify_py /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/release/verify.py")
set(work "${root}/build/verify-release")

# Runs verify.py; its output in <variable>. Whatever it refuses stops here.
function(verify variable)
  execute_process(COMMAND ${verify_py} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE why RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "${why}")
  endif()
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/signatures" "${work}/home")

# 1. The folder, the record and the zip, checked before anything else reads
# them (on the machine, before a root is made, and again in it): the one
# member needed is read from the zip by its exact name. Whether it is
# signed is read from it.
verify(record record --release "${release}")
foreach(key IN ITEMS commit epoch upstream_version buildinfo suite yeshello_maintainer yeshello_url
                    files packages versions)
  string(JSON ${key} GET "${record}" ${key})
endforeach()
set(published ${files})
set(YESHELLO_VERSION "${upstream_version}")
include("${CMAKE_CURRENT_LIST_DIR}/release/contents.cmake")
set(signed_files "")
if(YESHELLO_WINDOWS_ARCHIVE IN_LIST published)
  verify(_ extract --zip "${release}/${YESHELLO_WINDOWS_ARCHIVE}"
         --member "${YESHELLO_WINDOWS_FOLDER}/yeshello.exe" --out "${work}/yeshello.exe")
  verify(state signed --pe "${work}/yeshello.exe")
  if(state STREQUAL "signed")
    list(APPEND signed_files "${work}/yeshello.exe=yeshello.exe")
  endif()
endif()

# On the machine: the same command, in a fresh root of the recorded suite
# with the recorded packages, where an unprivileged user reads the release.
include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")
yeshello_in_root(inside)
if(NOT inside)
  yeshello_root(tarball FOR release FRESH SUITE ${suite} PACKAGES ${packages} ARCHIVE ${ARCHIVE})
  yeshello_root_run(TARBALL "${tarball}" USER nobody BIND "${release}=/run/yeshello/release"
    COPY_OUT build/verify-release/source/dist RESULT failed
    COMMAND cmake -D RELEASE=/run/yeshello/release -P cmake/verify-release.cmake)
  file(REMOVE "${tarball}")
  if(failed)
    message(FATAL_ERROR "The release is not what its source builds, or cannot be checked (see "
      "above). The rebuild, if any, is in ${work}/source/dist.")
  endif()
  return()
endif()

# 2. The packages it was built with, against this root's.
set(differ "")
foreach(package recorded IN ZIP_LISTS packages versions)
  execute_process(COMMAND dpkg-query -W -f=\${Version} "${package}"
    OUTPUT_VARIABLE installed ERROR_QUIET)
  if(NOT installed STREQUAL recorded)
    if(installed STREQUAL "")
      set(installed "not installed")
    endif()
    list(APPEND differ "${package}: the release was built with ${recorded}, here ${installed}")
  endif()
endforeach()
if(differ)
  list(JOIN differ "\n  " differ)
  message(WARNING "This root's packages differ from the release's, so its bytes may too:\n  ${differ}")
else()
  message(STATUS "Every package the release was built with is here at the same version")
endif()

# 3. The release's Authenticode signatures, to attach to the rebuild. Whether
# a file is signed is read from the file; osslsigncode only extracts a
# signature that is there, and must.
if(YESHELLO_MSI IN_LIST published)
  verify(state signed --msi "${release}/${YESHELLO_MSI}")
  if(state STREQUAL "signed")
    list(APPEND signed_files "${release}/${YESHELLO_MSI}=yeshello.msi")
  endif()
endif()
set(attach --unset=YESHELLO_AUTHENTICODE_SIGNATURES)
set(attached "")
foreach(pair IN LISTS signed_files)
  string(REGEX MATCH "^(.*)=(.*)$" _ "${pair}")
  set(file "${CMAKE_MATCH_1}")
  set(signature "${work}/signatures/${CMAKE_MATCH_2}.sig")
  # As it lies in the file, for attaching; and as PEM, which osslsigncode
  # writes only of a signature it can read, for openssl to parse.
  foreach(step IN ITEMS "osslsigncode;extract-signature;-in;${file};-out;${signature}"
                        "osslsigncode;extract-signature;-pem;-in;${file};-out;${signature}.pem"
                        "openssl;pkcs7;-in;${signature}.pem;-noout")
    execute_process(COMMAND ${step} OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
    if(failed)
      break()
    endif()
  endforeach()
  if(failed)
    message(FATAL_ERROR "The release cannot be checked: ${file} carries an Authenticode "
      "signature that cannot be read:\n${log}")
  endif()
  get_filename_component(name "${file}" NAME)
  list(APPEND attached "${name}")
  set(attach "YESHELLO_AUTHENTICODE_SIGNATURES=${work}/signatures")
endforeach()
if(attached)
  list(JOIN attached " and " attached)
  message(STATUS "Attaching the Authenticode signatures of ${attached} to the rebuild")
endif()

# 4. The recorded commit, released again. Git reads no configuration but
# the clone's own and runs no hook, whatever this machine or the user has.
set(git "${CMAKE_COMMAND}" -E env GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
        "HOME=${work}/home" git -c core.hooksPath=/dev/null)
set(source "${work}/source")
execute_process(COMMAND ${git} clone -q --no-checkout "${root}" "${source}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${git} -C "${source}" checkout -q "${commit}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The release was built from commit ${commit}, which this clone does not "
    "have: fetch it (git fetch --tags) and run again.")
endif()
# The publisher it names, or none.
set(publisher "")
foreach(name IN ITEMS YESHELLO_MAINTAINER YESHELLO_URL)
  string(TOLOWER "${name}" key)
  if(${key} STREQUAL "")
    list(APPEND publisher --unset=${name})
  else()
    list(APPEND publisher "${name}=${${key}}")
  endif()
endforeach()
message(STATUS "Rebuilding commit ${commit} with SOURCE_DATE_EPOCH=${epoch}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}"
          ${attach} ${publisher} --unset=YESHELLO_MINISIGN_KEY
          --unset=YESHELLO_AUTHENTICODE_CERT --unset=YESHELLO_AUTHENTICODE_KEY
          "${CMAKE_COMMAND}" -P "${source}/cmake/release.cmake"
  OUTPUT_FILE "${work}/release.log" ERROR_FILE "${work}/release.log" RESULT_VARIABLE failed)
if(failed)
  file(READ "${work}/release.log" log)
  message(FATAL_ERROR "The rebuild failed:\n${log}")
endif()

# 5. File by file.
file(GLOB rebuilt RELATIVE "${source}/dist" "${source}/dist/*")
list(REMOVE_ITEM published SHA256SUMS.minisig)
set(different "")
foreach(file IN LISTS published)
  if(NOT EXISTS "${source}/dist/${file}")
    list(APPEND different "${file} (not made by the rebuild)")
    continue()
  endif()
  file(SHA256 "${release}/${file}" a)
  file(SHA256 "${source}/dist/${file}" b)
  if(NOT a STREQUAL b)
    list(APPEND different "${file}")
  endif()
endforeach()
foreach(file IN LISTS rebuilt)
  if(NOT file IN_LIST published)
    list(APPEND different "${file} (missing from the release)")
  endif()
endforeach()
if(different)
  list(JOIN different "\n  " different)
  file(RELATIVE_PATH rebuilt_dist "${root}" "${source}/dist")
  message(FATAL_ERROR "These files differ from the rebuild of ${commit} (in ${rebuilt_dist}):\n  ${different}")
endif()
list(LENGTH published count)
if(attached)
  message(STATUS "All ${count} files of the release are identical to the rebuild of ${commit}; "
    "the Authenticode signatures of ${attached} were taken from the release and not checked.")
  message(STATUS "Check them with the publisher's certificate: osslsigncode verify -CAfile "
    "<the publisher's root certificate> -in <file>, or on Windows in the file's Properties "
    "(Digital Signatures) or with Get-AuthenticodeSignature.")
else()
  message(STATUS "All ${count} files of the release are identical to the rebuild of ${commit}")
endif()
