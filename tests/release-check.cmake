# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Holds the release to what it promises (run by cmake/ci.cmake, in the root
# of the tests, as its root; HACKING, "The release check", says how):
#   cmake [-D QUICK=ON] -P tests/release-check.cmake
# 1. the last commit released plainly, by a hostile rebuilder and signed,
#    beside the releases that must stop (tests/release-stops.cmake);
# 2. the hostile and signed releases equal to the plain one;
# 3. what ships tested as it ships;
# 4. verify-release of the signed release.
# QUICK, the release's quick loop: the tree as it is, released once, and 3.
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(work "${checkout}/build/release-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/keys")

# 3. The cases and binary checks on the unpacked <linux> and <windows> (the
# stripped one's functions found in an unstripped link from <tree>), and the
# release tests on <dist> and SIGNED, the release of the PUBLISHER settings
# (UNSIGNED: built without keys).
function(test_what_ships tree dist linux windows)
  cmake_parse_arguments(PARSE_ARGV 4 arg "UNSIGNED" "SIGNED" "PUBLISHER")
  set(signed_options "")
  if(arg_SIGNED)
    string(REPLACE ";" "\\;" publisher "${arg_PUBLISHER}")
    set(signed_options "-DYESHELLO_TEST_SIGNED_RELEASE=${arg_SIGNED}"
                       "-DYESHELLO_TEST_SIGNED_PUBLISHER=${publisher}"
                       "-DYESHELLO_TEST_UNSIGNED=${arg_UNSIGNED}")
  endif()
  set(unstripped "${work}/unstripped")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --preset dist-linux -B "${unstripped}" -DCMAKE_EXE_LINKER_FLAGS=
    WORKING_DIRECTORY "${tree}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${unstripped}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(presets native windows)
  set(executables "${linux}" "${windows}")
  set(symbols "${unstripped}/yeshello" "")
  set(jobs "")
  foreach(preset exe unstripped_exe IN ZIP_LISTS presets executables symbols)
    set(tests "${work}/test-${preset}")
    execute_process(
      COMMAND "${CMAKE_COMMAND}" --preset ${preset} -B "${tests}" "-DYESHELLO_TEST_EXECUTABLE=${exe}"
              "-DYESHELLO_TEST_UNSTRIPPED=${unstripped_exe}" "-DYESHELLO_TEST_RELEASE=${dist}" ${signed_options}
      WORKING_DIRECTORY "${checkout}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND jobs --job tests-${preset} "${CMAKE_CTEST_COMMAND}" --test-dir "${tests}"
         -R "^((case|binary|release)[.]|documented-output$)" --output-on-failure -j 8 --no-tests=error)
  endforeach()
  execute_process(COMMAND /usr/bin/python3 "${checkout}/cmake/side-by-side.py" "${work}/logs" ${jobs}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The tests of what ships failed (see above)")
  endif()
endfunction()

# Clones the last commit to <clone>, with the given git options, for <user>.
function(clone_release clone user)
  execute_process(COMMAND git clone -q ${ARGN} "${checkout}" "${clone}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chown -R "${user}:" "${clone}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Adds to the jobs a release built in <folder> as <user>, with <umask>, ENV
# and a BEFORE command; SHUFFLED, through a disorderfs view in namespaces
# of the build's own, gone with it.
set(jobs "")
function(release_job name folder user umask)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "SHUFFLED" "BEFORE;ENV")
  message(STATUS "Release ${name}: ${user}, umask ${umask}, ${arg_ENV}")
  set(command runuser -u "${user}" -- env -i PATH=/usr/bin:/bin ${arg_ENV}
      sh -c "umask ${umask} && cd \"$1\" && exec \"$2\" -P cmake/in-root/release.cmake"
      sh "${folder}" "${CMAKE_COMMAND}")
  if(arg_SHUFFLED)
    file(MAKE_DIRECTORY "${folder}")
    set(command unshare --mount --propagation private --pid --fork --kill-child --mount-proc --
        sh -c "disorderfs --shuffle-dirents=yes --multi-user=yes -o allow_other \"$1\" \"$2\" && shift 2 && exec \"$@\""
        sh "${arg_SHUFFLED}" "${folder}" ${command})
  endif()
  set(jobs ${jobs} --job ${name} ${arg_BEFORE} ${command} PARENT_SCOPE)
endfunction()

# The test publisher: a value for every setting, with what each format must
# escape; its tests read them back as signed_publisher.
set(publisher "YESHELLO_MAINTAINER=Zoë \"Zo\" O'Brien <zoe@example.org>"
              "YESHELLO_URL=https://example.org/y?a=1&b=2"
              "YESHELLO_DOWNLOAD_URL=https://downloads.example.org/yeshello"
              "YESHELLO_WINGET_ID=ZoeOBrien.yeshello")
# The quick loop: the tree committed in this root's copy, so released by
# its plain names, plainly and for the test publisher, unsigned; the
# publisher's checks hold it to the same as the signed release.
if(QUICK)
  set(git git -c user.name=yeshello -c user.email=yeshello@localhost)
  execute_process(COMMAND ${git} add --all WORKING_DIRECTORY "${checkout}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${git} commit -q --allow-empty --no-verify -m "The tree, for the release's quick loop"
    WORKING_DIRECTORY "${checkout}" COMMAND_ERROR_IS_FATAL ANY)
  set(plain "${work}/plain/yeshello")
  set(publisher_release "${work}/publisher/yeshello")
  clone_release("${plain}" root)
  clone_release("${publisher_release}" root)
  release_job(plain "${plain}" root 022 ENV TZ=UTC LC_ALL=C)
  release_job(publisher "${publisher_release}" root 022 ENV TZ=UTC LC_ALL=C ${publisher})
  execute_process(COMMAND /usr/bin/python3 "${checkout}/cmake/side-by-side.py" "${work}/logs" ${jobs}
    COMMAND_ERROR_IS_FATAL ANY)
  include("${checkout}/cmake/release/contents.cmake")
  set(unpacked "${work}/unpacked")
  foreach(build IN ITEMS plain publisher_release)
    foreach(archive IN ITEMS WINDOWS LINUX)
      file(ARCHIVE_EXTRACT INPUT "${${build}}/dist/${YESHELLO_${archive}_ARCHIVE}" DESTINATION "${unpacked}/${build}")
    endforeach()
  endforeach()
  test_what_ships("${plain}" "${plain}/dist" "${unpacked}/plain/${YESHELLO_LINUX_FOLDER}/bin/yeshello"
    "${unpacked}/publisher_release/${YESHELLO_WINDOWS_FOLDER}/yeshello.exe" UNSIGNED
    SIGNED "${publisher_release}/dist" PUBLISHER ${publisher})
  return()
endif()

# Throwaway keys, made for this run.
set(keys "${work}/keys")
execute_process(
  COMMAND minisign -G -W -p "${keys}/minisign.pub" -s "${keys}/minisign.key"
  INPUT_FILE /dev/null OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Authenticode certificates: one valid at the commit's time, the signing
# time, and one valid only from a day after it.
execute_process(COMMAND git -C "${checkout}" show -s --format=%ct HEAD OUTPUT_VARIABLE epoch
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

set(plain "${work}/plain/yeshello")
set(hostile "${work}/hostile")
set(signed "${work}/signed/yeshello")
clone_release("${plain}" root)
release_job(plain "${plain}" root 022 ENV TZ=UTC LC_ALL=C)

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
# disorderfs needs FUSE, which some machines keep to root: the verdict says so.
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
  release_job(hostile "${elsewhere}/clone" nobody 027 ENV ${pollution})
else()
  release_job(hostile "${elsewhere}/shuffled" nobody 027 SHUFFLED "${elsewhere}/clone" ENV ${pollution})
endif()

clone_release("${signed}" root)
# Signed and time-stamped, for the test publisher.
release_job(signed "${signed}" root 022
  BEFORE /usr/bin/python3 "${checkout}/tests/tsa.py" --dir "${keys}/tsa" --
  ENV TZ=UTC LC_ALL=C ${publisher}
  "YESHELLO_MINISIGN_KEY=${keys}/minisign.key" "YESHELLO_AUTHENTICODE_CERT=${keys}/authenticode.pem"
  "YESHELLO_AUTHENTICODE_KEY=${keys}/authenticode.key" "YESHELLO_AUTHENTICODE_TIMESTAMP_URL={url}")

# The three builds and the releases that must stop, side by side; then 4,
# verify-release of the signed one in its own clone.
execute_process(
  COMMAND /usr/bin/python3 "${checkout}/cmake/side-by-side.py" "${work}/logs" ${jobs}
          --job verify-signed --after signed "${CMAKE_COMMAND}" -D "RELEASE=${signed}/dist"
                -D "MINISIGN_PUBLIC_KEY=${keys}/minisign.pub" -P "${signed}/cmake/in-root/verify-release.cmake"
          --job stops "${CMAKE_COMMAND}" -D "WORK=${work}" -D "KEYS=${keys}"
                      "-D SCENARIOS=outdated;bad-publisher;fifo-key;changed-tree;too-new-certificate"
                      -P "${CMAKE_CURRENT_LIST_DIR}/release-stops.cmake"
          --job fails-late "${CMAKE_COMMAND}" -D "WORK=${work}" -D "KEYS=${keys}" "-D SCENARIOS=fails-late;export-ignored"
                      -P "${CMAKE_CURRENT_LIST_DIR}/release-stops.cmake"
          --job hostile-builds "${CMAKE_COMMAND}" -D "WORK=${work}" -D "KEYS=${keys}" -D SCENARIOS=hostile-builds
                      -P "${CMAKE_CURRENT_LIST_DIR}/release-stops.cmake"
          --job first-release /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/first_release.py"
                --checkout "${checkout}" --work "${work}/first-release"
  RESULT_VARIABLE failed)
if(EXISTS "${elsewhere}/clone/dist")
  file(COPY "${elsewhere}/clone/dist" DESTINATION "${hostile}")
endif()
file(REMOVE_RECURSE "${elsewhere}")
if(failed)
  message(FATAL_ERROR "The release builds, the releases that must stop, or verify-release "
    "failed (see above)")
endif()

include("${checkout}/cmake/release/contents.cmake")
file(READ "${work}/logs/verify-signed.log" log)
if(NOT log MATCHES "${YESHELLO_SIGNATURE} is the signature of ${YESHELLO_SUMS} by the key given\n")
  message(FATAL_ERROR "verify-release.cmake should pass the signed release and check its "
    "${YESHELLO_SIGNATURE} with the publisher's key:\n${log}")
endif()
message(NOTICE "verify-release.cmake passes the signed release")

# 2. The same files, the same bytes. (Each release checked its own files
# against cmake/release/contents.cmake.)
file(GLOB released RELATIVE "${plain}/dist" "${plain}/dist/*")
foreach(build IN ITEMS hostile signed)
  file(GLOB files RELATIVE "${${build}}/dist" "${${build}}/dist/*")
  set(wanted ${released})
  if(build STREQUAL "signed")
    list(APPEND wanted "${YESHELLO_SIGNATURE}")
    foreach(name IN LISTS YESHELLO_MANIFESTS)
      list(APPEND wanted "${YESHELLO_${name}}")
    endforeach()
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
      # How they differ, as reproducible-builds.org reports it.
      execute_process(COMMAND diffoscope --text - "${one}/${file}" "${two}/${file}")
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
                           "${YESHELLO_BUILDINFO}" "${YESHELLO_SUMS}")
compare("${plain}/dist" "${signed}/dist" "${untouched}")

# What a user runs to check a download; Authenticode as Windows would check it,
# short of trusting the throwaway certificate's root.
execute_process(COMMAND sha256sum -c "${YESHELLO_SUMS}" WORKING_DIRECTORY "${signed}/dist" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND minisign -V -p "${keys}/minisign.pub" -m "${signed}/dist/${YESHELLO_SUMS}"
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
# The publisher's name is in the exe too: the unsigned one to match is a
# build of the same source for the same publisher.
set(settings ${publisher})
list(TRANSFORM settings PREPEND -D)
execute_process(COMMAND "${CMAKE_COMMAND}" --preset dist-windows -B "${work}/publisher-exe" --no-warn-unused-cli
                        ${settings} WORKING_DIRECTORY "${signed}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${work}/publisher-exe" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
compare("${work}/publisher-exe" "${work}/unsigned" yeshello.exe)
message(NOTICE "The signed release verifies, and its yeshello.exe without the signature is its publisher's unsigned one")

# 3, on the plain release, the signed one beside it.
test_what_ships("${plain}" "${plain}/dist" "${unpacked}/plain/${YESHELLO_LINUX_FOLDER}/bin/yeshello"
  "${signed_exe}" SIGNED "${signed}/dist" PUBLISHER ${publisher})
