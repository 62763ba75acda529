# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Holds the release to what it promises (run by cmake/ci.cmake, in the root
# of the tests, as its root):
#   cmake -P tests/release-check.cmake
#
# 1. Builds the release of the last commit three times, one after the other:
#    plain: a clean clone, as the README says;
#    hostile: what a rebuilder's machine may vary. Another user (nobody), umask
#      027, a core.autocrlf=true clone, another path, time zone and locale,
#      compilers, flags and archiver options in the environment, and
#      directories listed in shuffled order (disorderfs, where FUSE is open
#      to the user: otherwise build/release-check/not-done says so);
#    signed: with throwaway minisign and Authenticode keys, time stamps
#      from a throwaway authority, and a publisher's name and addresses;
#    and shows three releases stop before they build: one that would link an
#    outdated library, one of a tree with changes not committed (which
#    ALLOW_DIRTY then releases, marked), and one whose certificate is not
#    valid at the signing time; and one that fails at its last step. None
#    touches an earlier release in dist/.
# 2. The hostile build must equal the plain one file for file; the signed one
#    too, but for what its signatures add.
# 3. Tests what ships: the case table and the binary checks on the unpacked
#    binaries (natively and under Wine), and the release tests
#    (tests/release.py) on the files in dist/.
# 4. verify-release.cmake says a signed release is identical to its rebuild,
#    and names what differs in a tampered copy.
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(work "${root}/build/release-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/keys")

# Throwaway keys, made for this run.
set(keys "${work}/keys")
execute_process(
  COMMAND minisign -G -W -p "${keys}/minisign.pub" -s "${keys}/minisign.key"
  INPUT_FILE /dev/null OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Authenticode certificates: one valid from an hour before the commit's time,
# the release's signing time, until two days from now; and one valid only
# from a day after that time.
execute_process(COMMAND git -C "${root}" show -s --format=%ct HEAD OUTPUT_VARIABLE epoch
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(TIMESTAMP now "%s" UTC)
math(EXPR from "${epoch} - 3600")
math(EXPR days "(${now} - ${from}) / 86400 + 2")
math(EXPR later "${epoch} + 86400")
set(names authenticode too-new)
set(sinces "@${from}" "@${later}")
foreach(name since IN ZIP_LISTS names sinces)
  execute_process(
    COMMAND faketime "${since}" openssl req -x509 -newkey rsa:2048 -nodes -days ${days}
            -subj "/CN=yeshello release check" -addext extendedKeyUsage=codeSigning
            -keyout "${keys}/${name}.key" -out "${keys}/${name}.pem"
    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND openssl x509 -in "${keys}/authenticode.pem" -noout -enddate
  OUTPUT_VARIABLE expiry OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^[^=]*=" "" expiry "${expiry}")
execute_process(COMMAND date -u -d "${expiry} + 1 day" +%s OUTPUT_VARIABLE after_expiry
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Clones the last commit to <clone>, with the given git options, for <user>.
function(clone_release clone user)
  execute_process(COMMAND git clone -q ${ARGN} "${root}" "${clone}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chown -R "${user}:" "${clone}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Builds the release in <folder> as <user>, with umask <umask> and the ENV
# given, through the BEFORE command if one is given, logging to <name>.log;
# <name>_failed says whether it failed. With
# SHUFFLED, <folder> is a view of that folder through disorderfs, which lists
# every folder in a new order. The view lives in mount and PID namespaces of
# the build's own, so it is gone when the build ends, however it ends.
function(build_release name folder user umask)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "SHUFFLED" "BEFORE;ENV")
  message(STATUS "Release ${name}: ${user}, umask ${umask}, ${arg_ENV}")
  set(command runuser -u "${user}" -- env -i PATH=/usr/bin:/bin ${arg_ENV}
      sh -c "umask ${umask} && cd \"$1\" && exec \"$2\" -P cmake/release.cmake"
      sh "${folder}" "${CMAKE_COMMAND}")
  if(arg_SHUFFLED)
    file(MAKE_DIRECTORY "${folder}")
    set(command unshare --mount --propagation private --pid --fork --kill-child --mount-proc --
        sh -c "disorderfs --shuffle-dirents=yes --multi-user=yes -o allow_other \"$1\" \"$2\" && shift 2 && exec \"$@\""
        sh "${arg_SHUFFLED}" "${folder}" ${command})
  endif()
  execute_process(COMMAND ${arg_BEFORE} ${command}
    OUTPUT_FILE "${work}/${name}.log" ERROR_FILE "${work}/${name}.log" RESULT_VARIABLE failed)
  set(${name}_failed "${failed}" PARENT_SCOPE)
endfunction()
function(require_built name)
  if(${name}_failed)
    file(READ "${work}/${name}.log" log)
    message(FATAL_ERROR "The ${name} release failed:\n${log}")
  endif()
endfunction()

set(plain "${work}/plain/yeshello")
set(hostile "${work}/hostile")
set(signed "${work}/signed/yeshello")
clone_release("${plain}" root)
build_release(plain "${plain}" root 022 ENV TZ=UTC LC_ALL=C)
require_built(plain)

# Runs the release in a clone of its own, <name>, started through the
# BEFORE command (which runs the rest), and requires it to stop before it
# builds anything, saying each of SAYS.
# An earlier release in the clone's dist/ stays as it was.
function(release_stops name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BEFORE;SAYS")
  set(clone "${work}/${name}/yeshello")
  clone_release("${clone}" root)
  file(WRITE "${clone}/dist/earlier-release" "${name}\n")
  execute_process(
    COMMAND ${arg_BEFORE} sh -c "cd \"$1\" && exec \"$2\" -P cmake/release.cmake"
            sh "${clone}" "${CMAKE_COMMAND}"
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  string(REGEX REPLACE "[ \n]+" " " said "${log}")
  file(GLOB kept RELATIVE "${clone}/dist" "${clone}/dist/*")
  file(READ "${clone}/dist/earlier-release" earlier)
  foreach(expected IN LISTS arg_SAYS)
    if(NOT failed OR NOT said MATCHES "${expected}" OR EXISTS "${clone}/build/dist-linux"
       OR NOT kept STREQUAL "earlier-release" OR NOT earlier STREQUAL "${name}\n")
      message(FATAL_ERROR "The ${name} release should stop before it builds, saying "
        "'${expected}', and leave dist/ as it was (it holds ${kept}):\n${log}")
    endif()
  endforeach()
  message(NOTICE "The ${name} release stops before it builds, as it should, and leaves dist/ as it was")
endfunction()

# While apt has a newer version of a package whose code the release links
# in: shown with libc6-dev's installed version made older, in a read-only
# copy of dpkg's status seen in a mount namespace of the release's own.
execute_process(
  COMMAND /usr/bin/python3 -c [=[
import re, sys
stanzas = open("/var/lib/dpkg/status").read().split("\n\n")
older = [re.sub(r"(?m)^Version: .*$", "Version: 0~0", s) if s.startswith("Package: libc6-dev\n")
         else s for s in stanzas]
open(sys.argv[1], "w").write("\n\n".join(older))
]=] "${work}/outdated-status" COMMAND_ERROR_IS_FATAL ANY)
release_stops(outdated
  BEFORE unshare --mount --propagation private --
         sh -c "mount --bind \"$0\" /var/lib/dpkg/status && mount -o remount,bind,ro /var/lib/dpkg/status && exec \"$@\""
         "${work}/outdated-status"
  SAYS "libc6-dev 0~0, but apt has")
# One that fails at its last step, as with a signing key minisign cannot
# use, leaves an earlier dist/ as it was too: a release is made aside and
# moved there only once it is whole.
function(release_fails_late)
  set(clone "${work}/bad-key/yeshello")
  clone_release("${clone}" root)
  file(WRITE "${clone}/dist/earlier-release" "earlier\n")
  file(WRITE "${keys}/not-a-key" "not a minisign key\n")
  execute_process(
    COMMAND env "YESHELLO_MINISIGN_KEY=${keys}/not-a-key"
            sh -c "cd \"$1\" && exec \"$2\" -P cmake/release.cmake" sh "${clone}" "${CMAKE_COMMAND}"
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  file(GLOB kept RELATIVE "${clone}/dist" "${clone}/dist/*")
  file(READ "${clone}/dist/earlier-release" earlier)
  if(NOT failed OR NOT log MATCHES "minisign could not sign" OR NOT kept STREQUAL "earlier-release"
     OR NOT earlier STREQUAL "earlier\n")
    message(FATAL_ERROR "A release that fails signing should leave dist/ as it was (it holds "
      "${kept}):\n${log}")
  endif()
  message(NOTICE "A release that fails at its last step leaves an earlier dist/ as it was")
endfunction()
release_fails_late()

# From a tree with a change and a file that git does not know: it stops,
# naming both; ALLOW_DIRTY releases it, every file named <version>~dirty,
# with the source as it was built.
function(release_changed_tree)
  set(clone "${work}/changed/yeshello")
  clone_release("${clone}" root)
  file(APPEND "${clone}/README.md" "A change not committed.\n")
  file(WRITE "${clone}/new-file.txt" "A file git does not know.\n")
  foreach(allow IN ITEMS OFF ON)
    execute_process(
      COMMAND sh -c "cd \"$1\" && exec \"$2\" -D ALLOW_DIRTY=$3 -P cmake/release.cmake"
              sh "${clone}" "${CMAKE_COMMAND}" ${allow}
      OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
    if(NOT allow AND (NOT failed OR NOT log MATCHES "\n +M README.md\n +[?][?] new-file.txt\n"
                      OR EXISTS "${clone}/build/dist-linux"))
      message(FATAL_ERROR "A release of a changed tree should stop before it builds, naming "
        "README.md and new-file.txt:\n${log}")
    elseif(allow AND failed)
      message(FATAL_ERROR "A release of a changed tree with ALLOW_DIRTY failed:\n${log}")
    endif()
  endforeach()
  include("${clone}/build/dist-linux/package.cmake")
  set(YESHELLO_RELEASE_VERSION "${YESHELLO_VERSION}~dirty")
  include("${root}/cmake/release/contents.cmake")
  file(GLOB made RELATIVE "${clone}/dist" "${clone}/dist/*")
  list(REMOVE_ITEM made ${YESHELLO_DIST_FILES})
  list(FILTER made EXCLUDE REGEX "^glibc")
  execute_process(COMMAND tar -xzOf "${clone}/dist/${YESHELLO_SOURCE}" "${YESHELLO_SOURCE_FOLDER}/new-file.txt"
    OUTPUT_VARIABLE new_file RESULT_VARIABLE failed)
  if(made OR failed OR NOT new_file STREQUAL "A file git does not know.\n")
    message(FATAL_ERROR "The release of a changed tree made ${made} besides the ~dirty names "
      "of contents.cmake, or its source lacks the new file (${new_file})")
  endif()
  message(NOTICE "A release of a changed tree stops, naming the changes; with ALLOW_DIRTY its files say ~dirty")
endfunction()
release_changed_tree()

# With a certificate that is not yet valid at the signing time.
release_stops(too-new-certificate
  BEFORE env "YESHELLO_AUTHENTICODE_CERT=${keys}/too-new.pem" "YESHELLO_AUTHENTICODE_KEY=${keys}/too-new.key"
  SAYS "SOURCE_DATE_EPOCH=${epoch} .* lies outside the validity of YESHELLO_AUTHENTICODE_CERT, from .* GMT until .* GMT")

# nobody builds in a folder of its own outside this clone, which may lie
# where nobody cannot go (/root). Its release is kept, the rest removed.
execute_process(COMMAND mktemp -d /tmp/yeshello-hostile.XXXXXX OUTPUT_VARIABLE elsewhere
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${elsewhere}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
clone_release("${elsewhere}/clone" nobody -c core.autocrlf=true)
# A library path to GCC's 32-bit libraries, which must not be linked.
execute_process(COMMAND g++ -print-libgcc-file-name OUTPUT_VARIABLE multilib
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(multilib "${multilib}" DIRECTORY)
string(APPEND multilib /32)
set(pollution
  TZ=Asia/Kolkata LC_ALL=C.UTF-8 CC=clang CXX=clang++ "CFLAGS=-O0 -march=native"
  "CXXFLAGS=-O0 -march=native" CPPFLAGS=-DNDEBUG=0 LDFLAGS=-Wl,--no-gc-sections
  LIBRARY_PATH=${multilib} GZIP=--rsyncable ZIPOPT=-l ZIP=-l
  TAR_OPTIONS=--format=posix CMAKE_GENERATOR=Ninja CMAKE_BUILD_TYPE=Debug
  "CMAKE_CXX_FLAGS=-O0 -march=native" CMAKE_EXPORT_COMPILE_COMMANDS=ON MAKEFLAGS=-j1)
# Folders listed in shuffled order need FUSE, which some machines keep to
# root (/dev/fuse of mode 0600): there the hostile build does without, and
# the verdict says so.
execute_process(
  COMMAND unshare --mount --propagation private --pid --fork --kill-child --mount-proc --
          sh -c "mkdir -p \"$0/a\" \"$0/b\" && disorderfs --multi-user=yes -o allow_other \"$0/a\" \"$0/b\""
          "${elsewhere}/probe"
  OUTPUT_VARIABLE fuse_said ERROR_VARIABLE fuse_said RESULT_VARIABLE no_fuse)
file(REMOVE_RECURSE "${elsewhere}/probe")
if(no_fuse)
  execute_process(COMMAND stat -c "%a" /dev/fuse OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(STRIP "${fuse_said}" fuse_said)
  string(REGEX REPLACE ".*\n" "" fuse_said "${fuse_said}")
  file(WRITE "${work}/not-done" "directory-order shuffling in the hostile build, since FUSE is "
    "closed here (/dev/fuse of mode ${mode}: ${fuse_said})\n")
  message(NOTICE "FUSE is closed here: the hostile build lists folders in their own order")
  build_release(hostile "${elsewhere}/clone" nobody 027 ENV ${pollution})
else()
  build_release(hostile "${elsewhere}/shuffled" nobody 027 SHUFFLED "${elsewhere}/clone" ENV ${pollution})
endif()
if(EXISTS "${elsewhere}/clone/dist")
  file(COPY "${elsewhere}/clone/dist" DESTINATION "${hostile}")
endif()
file(REMOVE_RECURSE "${elsewhere}")
require_built(hostile)

clone_release("${signed}" root)
# Signed with time stamps from a time-stamping authority of this run's own.
build_release(signed "${signed}" root 022
  BEFORE /usr/bin/python3 "${root}/tests/tsa.py" --dir "${keys}/tsa" --
  ENV TZ=UTC LC_ALL=C "YESHELLO_MAINTAINER=A. Publisher <publisher@example.org>"
  YESHELLO_URL=https://example.org/yeshello
  "YESHELLO_MINISIGN_KEY=${keys}/minisign.key" "YESHELLO_AUTHENTICODE_CERT=${keys}/authenticode.pem"
  "YESHELLO_AUTHENTICODE_KEY=${keys}/authenticode.key" "YESHELLO_AUTHENTICODE_TIMESTAMP_URL={url}")
require_built(signed)

# 2. The same files, the same bytes. (Each release checked its own files
# against cmake/release/contents.cmake.)
include("${plain}/build/dist-linux/package.cmake")
include("${root}/cmake/release/contents.cmake")
file(GLOB released RELATIVE "${plain}/dist" "${plain}/dist/*")
foreach(build IN ITEMS hostile signed)
  file(GLOB files RELATIVE "${${build}}/dist" "${${build}}/dist/*")
  set(wanted ${released})
  if(build STREQUAL "signed")
    list(APPEND wanted SHA256SUMS.minisig)
  endif()
  list(SORT files)
  list(SORT wanted)
  if(NOT files STREQUAL wanted)
    message(FATAL_ERROR "The ${build} release holds ${files}, the plain one ${released}")
  endif()
endforeach()

function(compare one two files)
  set(differ "")
  foreach(file IN LISTS files)
    file(SHA256 "${one}/${file}" a)
    file(SHA256 "${two}/${file}" b)
    if(NOT a STREQUAL b)
      list(APPEND differ ${file})
      find_program(DIFFOSCOPE diffoscope)
      if(DIFFOSCOPE)
        execute_process(COMMAND "${DIFFOSCOPE}" "${one}/${file}" "${two}/${file}")
      endif()
    endif()
  endforeach()
  if(differ)
    message(FATAL_ERROR "${one} and ${two} differ in: ${differ}")
  endif()
endfunction()
compare("${plain}/dist" "${hostile}/dist" "${released}")
message(NOTICE "The plain and the hostile builds of the release are identical: ${released}")
# Signing touches the zip, the MSI and what lists them, and the publisher
# the package and the MSI: nothing else.
set(untouched ${released})
list(REMOVE_ITEM untouched "${YESHELLO_WINDOWS_ARCHIVE}" "${YESHELLO_MSI}" "${YESHELLO_SBOM}" "${YESHELLO_DEB}"
                           "${YESHELLO_BUILDINFO}" SHA256SUMS)
compare("${plain}/dist" "${signed}/dist" "${untouched}")

# What a user runs to check a download; Authenticode as Windows would check it,
# short of trusting the throwaway certificate's root.
execute_process(COMMAND sha256sum -c SHA256SUMS WORKING_DIRECTORY "${signed}/dist" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND minisign -V -p "${keys}/minisign.pub" -m "${signed}/dist/SHA256SUMS"
  COMMAND_ERROR_IS_FATAL ANY)
set(unpacked "${work}/unpacked")
foreach(build IN ITEMS plain signed)
  file(ARCHIVE_EXTRACT INPUT "${${build}}/dist/${YESHELLO_WINDOWS_ARCHIVE}" DESTINATION "${unpacked}/${build}")
  file(ARCHIVE_EXTRACT INPUT "${${build}}/dist/${YESHELLO_LINUX_ARCHIVE}" DESTINATION "${unpacked}/${build}")
endforeach()
set(signed_exe "${unpacked}/signed/${YESHELLO_WINDOWS_FOLDER}/yeshello.exe")
# Time-stamped, the signatures stay valid after the certificate expires.
foreach(file IN ITEMS "${signed_exe}" "${signed}/dist/${YESHELLO_MSI}")
  execute_process(COMMAND osslsigncode verify -CAfile "${keys}/authenticode.pem"
                          -TSA-CAfile "${keys}/tsa/tsa.pem" -time ${after_expiry} -in "${file}"
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  if(failed OR NOT log MATCHES "Timestamp Server Signature verification: ok")
    message(FATAL_ERROR "osslsigncode does not verify ${file}, time-stamped, after the "
      "certificate's expiry:\n${log}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${work}/unsigned")
execute_process(COMMAND osslsigncode remove-signature -in "${signed_exe}" -out "${work}/unsigned/yeshello.exe"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
compare("${unpacked}/plain/${YESHELLO_WINDOWS_FOLDER}" "${work}/unsigned" yeshello.exe)
message(NOTICE "The signed release verifies, and its yeshello.exe without the signature is the unsigned one")

# 3. What ships, tested as it ships. The Linux binary is stripped: its
# functions are found in a link of the same code without stripping.
set(unstripped "${work}/unstripped")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --preset dist-linux -B "${unstripped}" -DCMAKE_EXE_LINKER_FLAGS=
  WORKING_DIRECTORY "${plain}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${unstripped}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(presets native windows)
set(executables "${unpacked}/plain/${YESHELLO_LINUX_FOLDER}/bin/yeshello" "${signed_exe}")
set(symbols "${unstripped}/yeshello" "")
foreach(preset exe unstripped_exe IN ZIP_LISTS presets executables symbols)
  set(tree "${work}/test-${preset}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --preset ${preset} -B "${tree}" "-DYESHELLO_TEST_EXECUTABLE=${exe}"
            "-DYESHELLO_TEST_UNSTRIPPED=${unstripped_exe}"
            "-DYESHELLO_TEST_RELEASE=${plain}/dist" "-DYESHELLO_TEST_SIGNED_RELEASE=${signed}/dist"
    WORKING_DIRECTORY "${root}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${tree}" -R "^(case|binary|release)[.]"
            --output-on-failure -j 8 --no-tests=error
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# 4. Anyone's check of a download: the signed release is its commit's, and a
# tampered copy is caught, with the cause named.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -D "RELEASE=${signed}/dist" -D "MINISIGN_PUBLIC_KEY=${keys}/minisign.pub"
          -P "${root}/cmake/verify-release.cmake"
  WORKING_DIRECTORY "${root}" OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
message(NOTICE "${log}")
if(failed OR NOT log MATCHES "SHA256SUMS.minisig is the signature of SHA256SUMS by the key given\n")
  message(FATAL_ERROR "verify-release.cmake should pass the signed release and check its "
    "SHA256SUMS.minisig with the publisher's key")
endif()
set(tampered "${work}/tampered")
file(COPY "${plain}/dist/" DESTINATION "${tampered}")
execute_process(
  COMMAND /usr/bin/python3 -c "import sys; f = open(sys.argv[1], 'r+b'); f.seek(100); b = f.read(1); f.seek(100); f.write(bytes([b[0] ^ 1]))"
          "${tampered}/${YESHELLO_WINDOWS_ARCHIVE}"
  COMMAND_ERROR_IS_FATAL ANY)
file(READ "${tampered}/${YESHELLO_BUILDINFO}" record)
string(REGEX REPLACE "\n libc6-dev \\(= [^)]+\\)" "\n libc6-dev (= 0.0-0)" record "${record}")
file(WRITE "${tampered}/${YESHELLO_BUILDINFO}" "${record}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -D "RELEASE=${tampered}" -P "${root}/cmake/verify-release.cmake"
  WORKING_DIRECTORY "${root}" OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
foreach(named IN ITEMS "libc6-dev: the release was built with 0.0-0" "  ${YESHELLO_WINDOWS_ARCHIVE}: differs")
  if(NOT failed OR NOT log MATCHES "${named}")
    message(FATAL_ERROR "verify-release.cmake should fail and name '${named}' for ${tampered}:\n${log}")
  endif()
endforeach()
message(NOTICE "verify-release.cmake passes the signed release and names what was tampered with")
