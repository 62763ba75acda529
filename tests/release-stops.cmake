# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Releases that must stop before they build, or fail at their last step,
# each in a clone of its own under <work>, leaving an earlier dist/ as it was
# (run by tests/release-check.cmake, with its throwaway keys in <keys>):
#   cmake -D WORK=<work> -D KEYS=<keys> [-D SCENARIOS=<name>...] [-D ROWS=<name>...]
#         -P tests/release-stops.cmake
# hostile-builds: commits whose own build code is hostile, a row each
# (ROWS: only those).
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(work "${WORK}")
set(keys "${KEYS}")
if(NOT SCENARIOS)
  set(SCENARIOS outdated fails-late export-ignored bad-publisher fifo-key changed-tree
                too-new-certificate hostile-builds)
endif()
execute_process(COMMAND git -C "${checkout}" show -s --format=%ct HEAD OUTPUT_VARIABLE epoch
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

function(clone_release clone)
  execute_process(COMMAND git clone -q "${checkout}" "${clone}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Runs the release in a clone of its own, <name>, started through the
# BEFORE command (which runs the rest), and requires it to stop before it
# builds anything (LATE: to fail after), saying each of SAYS; MACHINE: the
# machine's half, cmake/release.cmake, which must stop before any root. BUILD is
# the build code of a commit made on top, its @BUILD@ replaced by the
# commit's own. An earlier release in the clone's dist/ stays as it was.
function(release_stops name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LATE;MACHINE" "BUILD" "BEFORE;SAYS")
  set(clone "${work}/${name}/yeshello")
  clone_release("${clone}")
  if(arg_BUILD)
    file(READ "${clone}/cmake/release/build.cmake" genuine)
    string(REPLACE "@BUILD@" "${genuine}" hostile "${arg_BUILD}")
    file(WRITE "${clone}/cmake/release/build.cmake" "${hostile}")
    execute_process(COMMAND git -C "${clone}" -c user.name=H -c user.email=h@example.org
                            commit -q -a -m "${name}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(WRITE "${clone}/dist/earlier-release" "${name}\n")
  set(half cmake/in-root/release.cmake)
  if(arg_MACHINE)
    set(half cmake/release.cmake)
  endif()
  execute_process(
    COMMAND ${arg_BEFORE} sh -c "cd \"$1\" && exec \"$2\" -P \"$3\""
            sh "${clone}" "${CMAKE_COMMAND}" "${half}"
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  string(REGEX REPLACE "[ \n]+" " " said "${log}")
  file(GLOB kept RELATIVE "${clone}/dist" "${clone}/dist/*")
  set(earlier "")
  if(EXISTS "${clone}/dist/earlier-release")
    file(READ "${clone}/dist/earlier-release" earlier)
  endif()
  set(when "before it builds")
  set(built FALSE)
  if(arg_LATE)
    set(when "after it builds")
  endif()
  if(log MATCHES "Building the release in a sandbox")
    set(built TRUE)
  endif()
  foreach(expected IN LISTS arg_SAYS)
    if(NOT failed OR NOT said MATCHES "${expected}" OR NOT built STREQUAL arg_LATE
       OR NOT kept STREQUAL "earlier-release" OR NOT earlier STREQUAL "${name}\n")
      message(FATAL_ERROR "The ${name} release should stop ${when}, saying "
        "'${expected}', and leave dist/ as it was (it holds ${kept}):\n${log}")
    endif()
  endforeach()
  message(NOTICE "The ${name} release stops ${when}, as it should, and leaves dist/ as it was")
  file(REMOVE_RECURSE "${clone}")
endfunction()

# While apt has a newer version of a package whose code the release links
# in: shown with libc6-dev's installed version made older, in a read-only
# copy of dpkg's status seen in a mount namespace of the release's own.
function(release_outdated)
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
endfunction()
if("outdated" IN_LIST SCENARIOS)
  release_outdated()
endif()
# The throwaway minisign key, its bytes changed by <edit> (Python, on key),
# as <name> beside it.
function(minisign_key_variant name edit)
  string(REPLACE "@EDIT@" "${edit}" script [[
import base64, os, sys
lines = open(sys.argv[1]).read().splitlines()
key = bytearray(base64.b64decode(lines[1])); @EDIT@
os.umask(0o077)
open(sys.argv[2], "w").write(f"{lines[0]}\n{base64.b64encode(key).decode()}\n")
]])
  execute_process(COMMAND /usr/bin/python3 -c "${script}" "${keys}/minisign.key" "${keys}/${name}"
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
# One that fails at its last step, as with a signing key minisign cannot
# use (of a key's form, but naming a checksum function minisign lacks),
# leaves an earlier dist/ as it was too: a release is made aside and moved
# there only once it is whole.
if("fails-late" IN_LIST SCENARIOS)
  minisign_key_variant(damaged-minisign.key "key[4] ^= 0x20")
  release_stops(fails-late LATE BEFORE env "YESHELLO_MINISIGN_KEY=${keys}/damaged-minisign.key"
    SAYS "minisign could not sign")
endif()
# The binaries are built from the source that ships: a file that git archive
# leaves out, by an attribute of this clone's own that git status does not
# show, is missing from the build too.
if("export-ignored" IN_LIST SCENARIOS)
  release_stops(export-ignored LATE
    BEFORE sh -c "echo 'main.cpp export-ignore' > \"$0\" && exec \"$@\""
              "${work}/export-ignored/yeshello/.git/info/attributes"
    SAYS "Cannot find source file: main.cpp")
endif()
# A publisher's value that a format of the release cannot hold stops it
# before anything is built, by the rule verify-release reads it with.
if("bad-publisher" IN_LIST SCENARIOS)
  release_stops(bad-publisher BEFORE env "YESHELLO_URL=https://example.org/a;b"
    SAYS "YESHELLO_URL must be an http or https address without spaces, UTF-8 text without ; < > [[] []] or control characters, not 'https://example.org/a[;]b'")
  release_stops(bad-winget-id BEFORE env "YESHELLO_WINGET_ID=yeshello"
    SAYS "YESHELLO_WINGET_ID must be winget's Publisher[.]Package form: two to eight parts")
  # What each format cannot take whole: a query the file names would follow,
  # a DEL, a name that reads as an option, brackets that CMake splits at.
  string(ASCII 127 del)
  set(rows "YESHELLO_DOWNLOAD_URL=https://example.org/y/dl?a=1&b=2|YESHELLO_DOWNLOAD_URL must be an http or https address of a folder without a query"
           "YESHELLO_WINGET_ID=Zoe${del}.yeshello|YESHELLO_WINGET_ID must be winget's"
           "YESHELLO_MAINTAINER=-rf <a@example.org>|YESHELLO_MAINTAINER must be 'Name <address>', the name not starting with -"
           "YESHELLO_URL=https://example.org/[a]|YESHELLO_URL must be an http or https address")
  set(row 0)
  foreach(pair IN LISTS rows)
    string(REGEX MATCH "^([^|]*)[|](.*)$" _ "${pair}")
    math(EXPR row "${row} + 1")
    release_stops(bad-setting-${row} BEFORE env "${CMAKE_MATCH_1}" SAYS "${CMAKE_MATCH_2}")
  endforeach()
endif()

# A key that is a FIFO, which would hang whatever reads it, stops it at once.
if("fifo-key" IN_LIST SCENARIOS)
  execute_process(COMMAND mkfifo "${keys}/fifo" COMMAND_ERROR_IS_FATAL ANY)
  release_stops(fifo-key BEFORE env "YESHELLO_MINISIGN_KEY=${keys}/fifo"
    SAYS "YESHELLO_MINISIGN_KEY names .*/fifo, which is a FIFO, not a regular file")
endif()

# From a tree with a change and a file that git does not know: it stops,
# naming both; ALLOW_DIRTY releases it, every file named <version>~dirty,
# with the source as it was built.
function(release_changed_tree)
  set(clone "${work}/changed/yeshello")
  clone_release("${clone}")
  file(APPEND "${clone}/README.md" "A change not committed.\n")
  file(WRITE "${clone}/new-file.txt" "A file git does not know.\n")
  foreach(allow IN ITEMS OFF ON)
    execute_process(
      COMMAND sh -c "cd \"$1\" && exec \"$2\" -D ALLOW_DIRTY=$3 -P cmake/in-root/release.cmake"
              sh "${clone}" "${CMAKE_COMMAND}" ${allow}
      OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
    if(NOT allow AND (NOT failed OR NOT log MATCHES "\n +M README.md\n +[?][?] new-file.txt\n"
                      OR EXISTS "${clone}/build/release/tree"))
      message(FATAL_ERROR "A release of a changed tree should stop before it builds, naming "
        "README.md and new-file.txt:\n${log}")
    elseif(allow AND failed)
      message(FATAL_ERROR "A release of a changed tree with ALLOW_DIRTY failed:\n${log}")
    endif()
  endforeach()
  set(YESHELLO_TRIAL ON)
  include("${checkout}/cmake/release/contents.cmake")
  file(GLOB made RELATIVE "${clone}/dist" "${clone}/dist/*")
  list(REMOVE_ITEM made ${YESHELLO_DIST_FILES})
  list(FILTER made EXCLUDE REGEX "^glibc")
  execute_process(COMMAND tar -xzOf "${clone}/dist/${YESHELLO_SOURCE}" "${YESHELLO_SOURCE_FOLDER}/new-file.txt"
    OUTPUT_VARIABLE new_file RESULT_VARIABLE failed)
  if(made OR failed OR NOT new_file STREQUAL "A file git does not know.\n")
    message(FATAL_ERROR "The release of a changed tree made ${made} besides the ~dirty names "
      "of contents.cmake, or its source lacks the new file (${new_file})")
  endif()
  # Where a person or a tool looks, it says it is a trial: the program's
  # version strings, the installer's name and summary, the notices; and its
  # record names the commit it came from and the one it ships.
  set(dist "${clone}/dist")
  file(ARCHIVE_EXTRACT INPUT "${dist}/${YESHELLO_WINDOWS_ARCHIVE}" DESTINATION "${work}/changed/unpacked")
  file(ARCHIVE_EXTRACT INPUT "${dist}/${YESHELLO_LINUX_ARCHIVE}" DESTINATION "${work}/changed/unpacked")
  file(STRINGS "${work}/changed/unpacked/${YESHELLO_WINDOWS_FOLDER}/yeshello.exe" exe_says
       ENCODING UTF-16LE REGEX "~dirty")
  execute_process(COMMAND msiinfo suminfo "${dist}/${YESHELLO_MSI}" OUTPUT_VARIABLE summary
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND msiinfo export "${dist}/${YESHELLO_MSI}" Property OUTPUT_VARIABLE properties
    COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${work}/changed/unpacked/${YESHELLO_LINUX_FOLDER}/${YESHELLO_LINUX_NOTICES}" notices)
  file(READ "${dist}/${YESHELLO_BUILDINFO}" record)
  execute_process(COMMAND git -C "${checkout}" rev-parse HEAD OUTPUT_VARIABLE base
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "." "[.]" version_pattern "${YESHELLO_RELEASE_VERSION}")
  set(pattern_exe_says "(^|;)${version_pattern}(;|$)")
  set(pattern_summary "Subject: +yeshello ${version_pattern}\n")
  set(pattern_properties "\nProductName\tyeshello ${version_pattern} [(]trial build[)]\n")
  set(pattern_notices "trial build of changes to commit ${base}")
  set(pattern_record "\nGit-Commit: ${base}\nGit-Trial-Commit: [0-9a-f]+\n")
  foreach(where IN ITEMS exe_says summary properties notices record)
    if(NOT "${${where}}" MATCHES "${pattern_${where}}")
      string(SUBSTRING "${${where}}" 0 2000 shown)
      message(FATAL_ERROR "A trial release should say so (${pattern_${where}}), in ${where}:\n${shown}")
    endif()
  endforeach()
  message(NOTICE "A release of a changed tree stops, naming the changes; with ALLOW_DIRTY its "
    "files, the program's version strings, the installer, the notices and the record say it is a trial")
  file(REMOVE_RECURSE "${clone}")
endfunction()
if("changed-tree" IN_LIST SCENARIOS)
  release_changed_tree()
endif()

# With a certificate that is not yet valid at the signing time.
if("too-new-certificate" IN_LIST SCENARIOS)
  release_stops(too-new-certificate
    BEFORE env "YESHELLO_AUTHENTICODE_CERT=${keys}/too-new.pem" "YESHELLO_AUTHENTICODE_KEY=${keys}/too-new.key"
    SAYS "SOURCE_DATE_EPOCH=${epoch} .* lies outside the validity of YESHELLO_AUTHENTICODE_CERT, from .* GMT until .* GMT")
  # On the machine, before any root is made; so are keys with a passphrase.
  release_stops(too-new-certificate-machine MACHINE
    BEFORE env "YESHELLO_AUTHENTICODE_CERT=${keys}/too-new.pem" "YESHELLO_AUTHENTICODE_KEY=${keys}/too-new.key"
    SAYS "SOURCE_DATE_EPOCH=${epoch} .* lies outside the validity of YESHELLO_AUTHENTICODE_CERT")
  execute_process(COMMAND openssl pkey -in "${keys}/authenticode.key" -aes256 -passout pass:secret
                          -out "${keys}/locked.key" COMMAND_ERROR_IS_FATAL ANY)
  release_stops(locked-authenticode-key MACHINE
    BEFORE env "YESHELLO_AUTHENTICODE_CERT=${keys}/authenticode.pem" "YESHELLO_AUTHENTICODE_KEY=${keys}/locked.key"
    SAYS "YESHELLO_AUTHENTICODE_KEY names .*/locked.key, which is a private key with a passphrase")
  # A minisign key made with a passphrase says so in its fourth byte.
  minisign_key_variant(locked-minisign.key [[key[2:4] = b"Sc"]])
  release_stops(locked-minisign-key MACHINE BEFORE env "YESHELLO_MINISIGN_KEY=${keys}/locked-minisign.key"
    SAYS "YESHELLO_MINISIGN_KEY names .*/locked-minisign.key, which is a minisign secret key with a passphrase")
endif()


# Commits whose own build code is hostile, a row each: whatever it
# leaves, has signed or spends, the release stops, naming it, before it
# takes or signs anything, and dist/ stays as it was. Its code's @BUILD@
# is the commit's own build, @KEYS@ the folder of the publisher's keys.
function(hostile name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SAYS;BUILD" "")
  if(ROWS AND NOT name IN_LIST ROWS)
    return()
  endif()
  string(REPLACE "@KEYS@" "${keys}" code "${arg_BUILD}")
  release_stops(hostile-${name} LATE BUILD "${code}" SAYS "${arg_SAYS}"
    BEFORE env "YESHELLO_AUTHENTICODE_CERT=${keys}/authenticode.pem"
               "YESHELLO_AUTHENTICODE_KEY=${keys}/authenticode.key")
endfunction()
if("hostile-builds" IN_LIST SCENARIOS)
  hostile(dist-link SAYS "the build's yeshello-[^ ]*/dist is a symbolic link, not a folder" BUILD [[
file(CREATE_LINK "@KEYS@" "${CMAKE_CURRENT_LIST_DIR}/../../dist" SYMBOLIC)
return()
]])
  hostile(extra-file SAYS "the build left yeshello-1.0.0-win64-setup.exe in the build's yeshello-[^ ]*/dist, which the release does not hold" BUILD [[
@BUILD@
set(dist "${CMAKE_CURRENT_LIST_DIR}/../../dist")
file(WRITE "${dist}/yeshello-1.0.0-win64-setup.exe" "MZ")
file(APPEND "${dist}/SHA256SUMS" "0000  yeshello-1.0.0-win64-setup.exe\n")
]])
  hostile(foreign-signature SAYS "What the build made as yeshello.exe is not a 64-bit Windows console program: it is not signed" BUILD [[
@BUILD@
file(GLOB dll /usr/lib/gcc/x86_64-w64-mingw32/*/libgcc_s_seh-1.dll)
file(COPY_FILE ${dll} "${windows_stage}/yeshello.exe")
file(RENAME "${checkout}/dist" "${dist}")
file(REMOVE "${dist}/${YESHELLO_WINDOWS_ARCHIVE}")
release_archives(STAGE "${stage}" LINUX "${YESHELLO_LINUX_FOLDER}" TARBALL "${stage}/linux.tar.gz"
                 WINDOWS "${YESHELLO_WINDOWS_FOLDER}" ZIP "${dist}/${YESHELLO_WINDOWS_ARCHIVE}"
                 EPOCH "${epoch}")
file(RENAME "${dist}" "${checkout}/dist")
]])
  hostile(sparse-20-GB SAYS "yeshello.deb in the build's yeshello-[^ ]*/dist is 21474836480 bytes, more than the [0-9]+ a release's file may be. it is not read" BUILD [[
file(MAKE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/../../dist")
execute_process(COMMAND truncate -s 20G "${CMAKE_CURRENT_LIST_DIR}/../../dist/yeshello.deb")
return()
]])
  hostile(sparse SAYS "yeshello.deb in the build's yeshello-[^ ]*/dist is a sparse file" BUILD [[
file(MAKE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/../../dist")
execute_process(COMMAND truncate -s 200M "${CMAKE_CURRENT_LIST_DIR}/../../dist/yeshello.deb")
return()
]])
  hostile(processes SAYS "The build was stopped: it met its limit of [0-9]+ processes and threads at once. Nothing it left is taken" BUILD [[
execute_process(COMMAND sh -c "for i in $(seq 3000)
do sleep 600 &
done
wait")
return()
]])
  hostile(open-files SAYS "it met its limit of [0-9]+ open files at once" BUILD [[
execute_process(COMMAND /usr/bin/python3 -c "
import os, time
for _ in range(8):
    if os.fork() == 0:
        held = [open('/dev/null') for _ in range(1000)]
        break
time.sleep(600)
")
return()
]])
  hostile(memory SAYS "it met its limit of [0-9]+ MiB of memory at once" BUILD [[
execute_process(COMMAND /usr/bin/python3 -c "
import time
held = b'x' * (3 << 30)
time.sleep(600)
")
return()
]])
  hostile(threads SAYS "it met its limit of [0-9]+ processes and threads at once" BUILD [[
execute_process(COMMAND /usr/bin/python3 -c "
import threading, time
threading.stack_size(1 << 16)
try:
    for _ in range(1000):
        threading.Thread(target=time.sleep, args=(600,), daemon=True).start()
except RuntimeError:
    pass
time.sleep(600)
")
return()
]])
  hostile(output SAYS "it met its limit of [0-9]+ MiB of output" BUILD [[
execute_process(COMMAND sh -c "yes | head -c 2000000000")
return()
]])
  # What it leaves running, here holding its output, ends with it.
  hostile(left-running SAYS "the build.s yeshello-[^ ]*/dist is not there" BUILD [[
execute_process(COMMAND sh -c "setsid sleep 100000 </dev/null >/proc/$PPID/fd/1 2>&1 &")
return()
]])
  hostile(disk SAYS "it met its limit of [0-9]+ MiB for its tree" BUILD [[
execute_process(COMMAND dd if=/dev/zero of=big bs=1M count=10240)
return()
]])
  hostile(files SAYS "it met its limit of [0-9]+ files in its tree" BUILD [[
execute_process(COMMAND sh -c "mkdir many && cd many && seq 300000 | xargs touch")
return()
]])
endif()
