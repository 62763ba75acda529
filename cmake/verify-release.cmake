# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Rebuilds a downloaded release from its source and says whether every file
# is the same, run in a clone of yeshello, as any user:
#   cmake -D RELEASE=<folder holding the release's files>
#         [-D MINISIGN_PUBLIC_KEY=<the publisher's minisign public key file>]
#         [-D ARCHIVE=<url>...] -P cmake/verify-release.cmake
#
# A download is hostile input, and may change while it is looked at. So it
# is first copied, each file read through the very descriptor that was
# checked to be a plain file, into build/verify-release/release, which no
# one else can write; everything after reads only that copy, and at the end
# the download must still be what was copied. cmake/release/verify.py reads
# the copy as data: plain files with plain names, a build record of bounded
# size whose every field is checked against the rule it follows, and the one
# member needed from the zip, read by its exact name.
#
# What the rebuild runs on is decided by this clone, never by the record:
# the record's commit must be in the clone, and that commit's own
# cmake/suite.cmake and cmake/deps.cmake give the suite and the packages of
# the root it is rebuilt in. The record may only name that suite, and
# packages such a root holds (apt's simulated install tells, before any
# root is made); the versions it names are compared with the root's. The
# root is made fresh (cmake/root.cmake), in a user namespace even when this
# runs as root, so that no package's maintainer script has any privilege
# on this machine; the rebuild runs there as nobody, with no new
# privileges, no set-user-ID programs, a /dev of its own and the copy
# bound in read-only. The recorded commit is checked out and released in
# build/verify-release/source, and each file of the release is compared
# with the rebuild's. Authenticode signatures cannot be made again without
# the key, so they are taken from the release and attached to the
# rebuild's files: a signed file is then identical only if what the
# signature covers is; the signatures themselves are not checked here.
# SHA256SUMS.minisig is checked with the publisher's key where it is given.
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT RELEASE)
  message(FATAL_ERROR "Usage: cmake -D RELEASE=<folder holding the release> "
    "[-D MINISIGN_PUBLIC_KEY=<file>] -P cmake/verify-release.cmake")
endif()
get_filename_component(release "${RELEASE}" ABSOLUTE)
set(verify_py /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/release/verify.py")
set(work "${checkout}/build/verify-release")
set(copy "${work}/release")
set(verdict_file "${work}/verdict")
include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")
yeshello_in_root(inside)
# The copy made on the machine, bound into the root: it is read as it is.
set(copied OFF)
if(inside AND COPIED)
  set(copied ON)
  set(copy "${release}")
endif()

# Runs verify.py; its output in <variable>. Whatever it refuses stops here.
function(verify variable)
  execute_process(COMMAND ${verify_py} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE why RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    # The copy holds what the download held: its files are named by where
    # the user put them.
    string(REPLACE "${copy}/" "${release}/" why "${why}")
    message(FATAL_ERROR "${why}")
  endif()
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

# Git reads no configuration but the clone's own and runs no hook, whatever
# this machine or the user has.
set(git "${CMAKE_COMMAND}" -E env GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
        "HOME=${work}/home" git -c core.hooksPath=/dev/null -c "safe.directory=${checkout}")
function(git variable)
  execute_process(COMMAND ${git} -C "${checkout}" ${ARGN}
    OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${variable} "${out}" PARENT_SCOPE)
  set(${variable}_failed "${failed}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/signatures" "${work}/home")

# 1. The download, copied; then its record, read from the copy.
if(NOT copied)
  message(STATUS "Copying ${release}, to check and compare only that copy")
  verify(_ copy --release "${release}" --out "${copy}" --manifest "${work}/release.sha256.json")
endif()
verify(record record --release "${copy}")
foreach(field IN ITEMS commit upstream_version files)
  string(JSON ${field} GET "${record}" ${field})
endforeach()

# 2. The zip, and whether what it holds is signed.
set(published ${files})
set(YESHELLO_VERSION "${upstream_version}")
include("${CMAKE_CURRENT_LIST_DIR}/release/contents.cmake")
set(signed_files "")
if(YESHELLO_WINDOWS_ARCHIVE IN_LIST published)
  verify(_ extract --zip "${copy}/${YESHELLO_WINDOWS_ARCHIVE}"
         --member "${YESHELLO_WINDOWS_FOLDER}/yeshello.exe" --out "${work}/yeshello.exe")
  verify(state signed --pe "${work}/yeshello.exe")
  if(state STREQUAL "signed")
    list(APPEND signed_files "${work}/yeshello.exe=yeshello.exe")
  endif()
endif()

# 3. The commit, in this clone; the suite and packages its own files name.
git(present cat-file -e "${commit}^{commit}")
if(present_failed)
  message(FATAL_ERROR "The release was built from commit ${commit}, which this clone does not "
    "have: fetch it (git fetch --tags) and run again.")
endif()
git(refs for-each-ref --contains "${commit}" "--format=%(refname:short)" refs/heads refs/tags
    refs/remotes)
git(suite_file show "${commit}:cmake/suite.cmake")
git(deps_file show "${commit}:cmake/deps.cmake")
string(REGEX MATCH "\nset\\(YESHELLO_SUITE ([a-z][a-z0-9-]*)\\)" _ "\n${suite_file}")
set(suite "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nset\\(yeshello_release_tools([^)]*)\\)" _ "\n${deps_file}")
string(REGEX REPLACE "[ \t\n]+" ";" pairs "${CMAKE_MATCH_1}")
list(FILTER pairs EXCLUDE REGEX "^$")
set(packages "")
while(pairs)
  list(POP_FRONT pairs tool package)
  if(NOT package MATCHES "^[a-z0-9][a-z0-9+.-]+$")
    set(packages "")
    break()
  endif()
  list(APPEND packages "${package}")
endwhile()
if(suite STREQUAL "" OR packages STREQUAL "")
  message(FATAL_ERROR "Commit ${commit} names no suite in cmake/suite.cmake or no release "
    "packages in cmake/deps.cmake, as this verify-release reads them: verify it with the "
    "cmake/verify-release.cmake of its own time.")
endif()
# The record must name that suite.
verify(_ record --release "${copy}" --suite "${suite}")
# The tools this script runs in the root, as this checkout lists them.
yeshello_packages(kit release)
list(APPEND packages ${kit})
list(REMOVE_DUPLICATES packages)

# The publisher's key, where given, copied for the root to read.
set(key "")
if(MINISIGN_PUBLIC_KEY)
  get_filename_component(key "${MINISIGN_PUBLIC_KEY}" ABSOLUTE)
  if(NOT copied)
    if(NOT EXISTS "${key}" OR IS_DIRECTORY "${key}")
      message(FATAL_ERROR "MINISIGN_PUBLIC_KEY names ${key}, which is not a file.")
    endif()
    file(READ "${key}" text LIMIT 4096)
    if(NOT text MATCHES "^untrusted comment: [^\n]*\n[A-Za-z0-9+/]+=*\n?$")
      message(FATAL_ERROR "MINISIGN_PUBLIC_KEY names ${key}, which is not a minisign public "
        "key file (an untrusted comment line, then the key).")
    endif()
    file(WRITE "${work}/minisign.pub" "${text}")
    set(key "${work}/minisign.pub")
  endif()
  if(NOT YESHELLO_SIGNATURE IN_LIST published)
    message(FATAL_ERROR "The release cannot be checked: a publisher's key is given, but the "
      "release carries no ${YESHELLO_SIGNATURE}.")
  endif()
endif()

# As root, the root is made and entered in a user namespace whose root is
# no one on this machine, and must reach this clone.
if(NOT inside)
  set(yeshello_userns ON)
  yeshello_root_host()
  yeshello_space(verify)
  if(yeshello_namespace_owner)
    execute_process(
      COMMAND setpriv --reuid=${yeshello_namespace_owner} --regid=${yeshello_namespace_owner}
              --clear-groups test -r "${checkout}/CMakeLists.txt"
      RESULT_VARIABLE unreachable)
    if(unreachable)
      message(FATAL_ERROR "The rebuild runs in a user namespace whose root is no one on this "
        "machine, and cannot reach this clone (${checkout}): a folder on its path is closed to "
        "others, as /root is. Clone yeshello where others may enter (as under /srv or /tmp) "
        "and run it there.")
    endif()
    yeshello_give("${work}")
  endif()
endif()

# 4. What the root holds, against the record: the suite, and only packages
# it holds. On the machine apt says what a root would hold, before any is
# made; in a root, its own packages.
if(inside)
  verify(record record --release "${copy}" --suite "${suite}" --installed)
else()
  yeshello_root(simulated FOR verify SIMULATE SUITE ${suite} PACKAGES ${packages}
                ARCHIVE ${ARCHIVE})
  verify(record record --release "${copy}" --suite "${suite}" --simulated "${simulated}")
  file(REMOVE "${simulated}")
endif()
foreach(field IN ITEMS epoch yeshello_maintainer yeshello_url)
  string(JSON ${field} GET "${record}" ${field})
endforeach()
string(JSON count LENGTH "${record}" differ)
set(differ "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON line GET "${record}" differ ${index})
    list(APPEND differ "${line}")
  endforeach()
  list(JOIN differ "\n  " differ)
  message(WARNING "The packages here differ from the release's, so its bytes may too "
    "(a snapshot of the archive as it was then, named with -D ARCHIVE, has them):\n  ${differ}")
elseif(inside)
  message(STATUS "Every package the release was built with is here at the same version")
endif()

# On the machine: the same command, in a fresh root of that suite with those
# packages, where nobody reads the copy.
if(NOT inside)
  set(binds "${copy}=/run/yeshello/release")
  set(options -D COPIED=ON -D RELEASE=/run/yeshello/release)
  if(key)
    list(APPEND binds "${key}=/run/yeshello/minisign.pub")
    list(APPEND options -D MINISIGN_PUBLIC_KEY=/run/yeshello/minisign.pub)
  endif()
  yeshello_root(tarball FOR verify FRESH SUITE ${suite} PACKAGES ${packages} ARCHIVE ${ARCHIVE})
  yeshello_root_run(TARBALL "${tarball}" USER nobody HARDENED BIND ${binds}
    COPY_OUT build/verify-release/source/dist build/verify-release/verdict RESULT failed
    COMMAND cmake ${options} -P cmake/verify-release.cmake)
  file(REMOVE "${tarball}")
  if(failed)
    message(FATAL_ERROR "The release is not what its source builds, or cannot be checked (see "
      "above). The rebuild, if any, is in ${work}/source/dist.")
  endif()
  verify(_ unchanged --release "${release}" --manifest "${work}/release.sha256.json")
  file(READ "${verdict_file}" verdict)
  string(STRIP "${verdict}" verdict)
  message(NOTICE "${verdict}")
  return()
endif()

# 5. The release's Authenticode signatures, to attach to the rebuild. Whether
# a file is signed is read from the file; osslsigncode only extracts a
# signature that is there, and must.
if(YESHELLO_MSI IN_LIST published)
  verify(state signed --msi "${copy}/${YESHELLO_MSI}")
  if(state STREQUAL "signed")
    list(APPEND signed_files "${copy}/${YESHELLO_MSI}=yeshello.msi")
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

# 6. The recorded commit, released again.
set(source "${work}/source")
execute_process(COMMAND ${git} clone -q --no-checkout "${checkout}" "${source}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${git} -C "${source}" checkout -q "${commit}" COMMAND_ERROR_IS_FATAL ANY)
# The publisher it names, or none.
set(publisher "")
foreach(name IN ITEMS YESHELLO_MAINTAINER YESHELLO_URL)
  string(TOLOWER "${name}" variable)
  if(${variable} STREQUAL "")
    list(APPEND publisher --unset=${name})
  else()
    list(APPEND publisher "${name}=${${variable}}")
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

# 7. File by file, and the publisher's signature of the sums.
execute_process(COMMAND ${verify_py} compare --release "${copy}" --rebuild "${source}/dist"
                        --signature "${YESHELLO_SIGNATURE}"
  OUTPUT_VARIABLE compared ERROR_VARIABLE why RESULT_VARIABLE failed
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(RELATIVE_PATH rebuilt_dist "${checkout}" "${source}/dist")
if(failed AND why)
  message(FATAL_ERROR "${why}")
elseif(failed)
  message(FATAL_ERROR "These files differ from the rebuild of ${commit} (in "
    "${rebuilt_dist}):\n${compared}")
endif()
string(REGEX MATCHALL ": identical" same "${compared}")
list(LENGTH same count)
set(verdict "All ${count} files of the release are identical to the rebuild of ${commit}")
set(notes "")
if(attached)
  string(APPEND verdict "; the Authenticode signatures of ${attached} were taken from the "
    "release and not checked")
  list(APPEND notes "Check the Authenticode signatures with the publisher's certificate: "
    "osslsigncode verify -CAfile <the publisher's root certificate> -in <file>, or on Windows in "
    "the file's Properties (Digital Signatures) or with Get-AuthenticodeSignature.")
endif()
if(YESHELLO_SIGNATURE IN_LIST published)
  if(key)
    execute_process(COMMAND minisign -V -p "${key}" -m "${copy}/${YESHELLO_SUMS}"
                            -x "${copy}/${YESHELLO_SIGNATURE}"
      OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${YESHELLO_SIGNATURE} is not the signature of ${YESHELLO_SUMS} by the key "
        "given:\n${log}")
    endif()
    string(APPEND verdict "; ${YESHELLO_SIGNATURE} is the signature of ${YESHELLO_SUMS} by the key given")
  else()
    string(APPEND verdict "; ${YESHELLO_SIGNATURE}, the publisher's signature, was not checked")
    list(APPEND notes "Check ${YESHELLO_SIGNATURE} with the publisher's minisign key: minisign -V "
      "-p <the publisher's key file> -m ${YESHELLO_SUMS}, or give it here with "
      "-D MINISIGN_PUBLIC_KEY=<file>.")
  endif()
endif()
if(refs_failed OR refs STREQUAL "")
  list(APPEND notes "Commit ${commit} is on no branch or tag of this clone: what was rebuilt is "
    "that commit's code, whoever made it.")
else()
  string(REPLACE "\n" ", " refs "${refs}")
  list(APPEND notes "Commit ${commit} is on ${refs} of this clone.")
endif()
if(NOT copied)
  verify(_ unchanged --release "${release}" --manifest "${work}/release.sha256.json")
endif()
list(JOIN notes "\n" notes)
set(verdict "Compared with the rebuild (in ${rebuilt_dist}):\n${compared}\n${notes}\n${verdict}")
file(WRITE "${verdict_file}" "${verdict}\n")
if(NOT copied)
  message(NOTICE "${verdict}")
endif()
