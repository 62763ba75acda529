# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# verify-release's half in a root, which cmake/verify-release.cmake makes,
# with the download's copy and the commit's source bound in (COPIED); the
# release check runs it in the root of the tests, where it makes both:
#   cmake -D RELEASE=<folder> [-D MINISIGN_PUBLIC_KEY=<file>]
#         [-D COPIED=ON -D SOURCE=<tar> -D REFS=<refs>] -P cmake/in-root/verify-release.cmake
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include("${checkout}/cmake/root.cmake")
include("${checkout}/cmake/sandbox.cmake")
yeshello_require_root("the release's packages: a release is verified with cmake -D RELEASE=<folder> -P cmake/verify-release.cmake")
set(copied "${COPIED}")
# 1. to 3.: the download (or the machine's copy of it), read.
include("${checkout}/cmake/release/verify-read.cmake")

# 4. What this root holds, against the record: the suite, and only packages
# it holds, at their versions.
verify(record record --release "${copy}" --suite "${suite}" --installed)
set(installed ON)
verify_differ()

# 5. The release's Authenticode signatures, to attach to the rebuild. Whether
# a file is signed is read from the file; osslsigncode only extracts a
# signature that is there, and must.
if(YESHELLO_MSI IN_LIST published)
  verify(state signed --msi "${copy}/${YESHELLO_MSI}")
  if(state STREQUAL "signed")
    list(APPEND signed_files "${copy}/${YESHELLO_MSI}=yeshello.msi")
  endif()
endif()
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
endforeach()
if(attached)
  list(JOIN attached " and " attached)
  message(STATUS "Attaching the Authenticode signatures of ${attached} to the rebuild")
endif()

# The publisher's signature of the sums, before anything is built.
set(notes "")
if(YESHELLO_SIGNATURE IN_LIST published)
  if(key)
    execute_process(COMMAND minisign -V -p "${key}" -m "${copy}/${YESHELLO_SUMS}"
                            -x "${copy}/${YESHELLO_SIGNATURE}"
      INPUT_FILE /dev/null OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${YESHELLO_SIGNATURE} is not the signature of ${YESHELLO_SUMS} by the key "
        "given:\n${log}")
    endif()
  else()
    list(APPEND notes "Check ${YESHELLO_SIGNATURE} with the publisher's minisign key: minisign -V "
      "-p <the publisher's key file> -m ${YESHELLO_SUMS}, or give it here with "
      "-D MINISIGN_PUBLIC_KEY=<file>.")
  endif()
endif()

# 6. The recorded commit, released again in the sandbox, with the time and
# publisher it names.
set(env "SOURCE_DATE_EPOCH=${epoch}")
foreach(name IN LISTS publisher_settings)
  string(TOLOWER "${name}" variable)
  if(NOT ${variable} STREQUAL "")
    list(APPEND env "${name}=${${variable}}")
  endif()
endforeach()
set(read "")
if(attached)
  list(APPEND env "YESHELLO_AUTHENTICODE_SIGNATURES=${work}/signatures")
  set(read "${work}/signatures")
endif()
message(STATUS "Rebuilding commit ${commit} with SOURCE_DATE_EPOCH=${epoch}")
set(rebuild "${work}/rebuild")
# What the release holds is this clone's to say, at the version recorded.
release_built_files(files "${yeshello_download_url}")
release_in_sandbox(SOURCE "${source}" WORK "${work}/build" OUT "${rebuild}" FILES ${files}
  READ ${read} ENV ${env} ARGS -D "COMMIT=${commit}" -D "SOURCE_COMMIT=${commit}" -D TRIAL=OFF)

# 7. File by file, in a step of its own: the build has ended.
execute_process(COMMAND ${verify_py} compare --release "${copy}" --rebuild "${rebuild}"
                        --signature "${YESHELLO_SIGNATURE}"
  OUTPUT_VARIABLE compared ERROR_VARIABLE why RESULT_VARIABLE failed
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(RELATIVE_PATH rebuilt_dist "${checkout}" "${rebuild}")
if(failed AND why)
  message(FATAL_ERROR "${why}")
elseif(failed)
  message(FATAL_ERROR "These files differ from the rebuild of ${commit} (in "
    "${rebuilt_dist}):\n${compared}")
endif()
string(REGEX MATCHALL ": identical" same "${compared}")
list(LENGTH same count)
set(verdict "All ${count} files of the release are identical to the rebuild of ${commit}")
if(attached)
  string(APPEND verdict "; the Authenticode signatures of ${attached} were taken from the "
    "release and not checked")
  list(APPEND notes "Check the Authenticode signatures with the publisher's certificate: "
    "osslsigncode verify -CAfile <the publisher's root certificate> -in <file>, or on Windows in "
    "the file's Properties (Digital Signatures) or with Get-AuthenticodeSignature.")
endif()
if(YESHELLO_SIGNATURE IN_LIST published)
  if(key)
    string(APPEND verdict "; ${YESHELLO_SIGNATURE} is the signature of ${YESHELLO_SUMS} by the key given")
  else()
    string(APPEND verdict "; ${YESHELLO_SIGNATURE}, the publisher's signature, was not checked")
  endif()
endif()
list(APPEND notes "Commit ${commit} is on ${refs} of this clone.")
if(NOT copied)
  verify(_ unchanged --release "${release}" --manifest "${work}/release.sha256.json")
endif()
list(JOIN notes "\n" notes)
set(verdict "Compared with the rebuild (in ${rebuilt_dist}):\n${compared}\n${notes}\n${verdict}")
file(WRITE "${verdict_file}" "${verdict}\n")
if(NOT copied)
  message(NOTICE "${verdict}")
endif()
