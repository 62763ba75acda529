# Builds everything that ships into dist/, from a clean checkout:
#   cmake -P cmake/release.cmake
#
#   hello-<version>-win64.zip           hello.exe, README.md, LICENSE
#   hello-<version>-linux-x86_64.tar.gz bin/hello, share/man/man1/hello.1, README.md, LICENSE
#   SHA256SUMS                          as sha256sum -c reads it
#   SHA256SUMS.minisig                  only when HELLO_MINISIGN_KEY names an
#                                       unencrypted minisign secret key
#
# The same commit gives the same bytes, wherever and whenever it is built:
# every time inside comes from SOURCE_DATE_EPOCH (by default the last commit's
# time), owners, modes and order are fixed, and nothing comes from the path,
# the user, the umask, the time zone or the locale.
cmake_minimum_required(VERSION 3.25)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(FOR release)
include("${CMAKE_CURRENT_LIST_DIR}/deps.cmake")

function(run)
  execute_process(COMMAND ${ARGV} WORKING_DIRECTORY "${root}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(
    COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY "${root}" OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '${epoch}'")
endif()
execute_process(
  COMMAND git status --porcelain --untracked-files=no
  WORKING_DIRECTORY "${root}" OUTPUT_VARIABLE changes)
if(changes)
  message(WARNING "The checkout has uncommitted changes: this release is not its commit's.")
endif()

set(dist "${root}/dist")
set(stage "${root}/build/dist-stage")
file(REMOVE_RECURSE "${dist}" "${stage}")
file(MAKE_DIRECTORY "${dist}")

set(archives "")
foreach(platform IN ITEMS linux windows)
  set(tree "${root}/build/dist-${platform}")
  file(REMOVE_RECURSE "${tree}")
  run("${CMAKE_COMMAND}" --preset dist-${platform})
  run("${CMAKE_COMMAND}" --build --preset dist-${platform})
  file(STRINGS "${tree}/CMakeCache.txt" name REGEX "^HELLO_RELEASE_NAME:INTERNAL=")
  string(REGEX REPLACE "^[^=]*=" "" name "${name}")
  # Stripped as it is linked (the presets say -s): strip would stamp the
  # Windows executable's header with the time it ran.
  run("${CMAKE_COMMAND}" --install "${tree}" --prefix "${stage}/${name}")

  if(platform STREQUAL "windows")
    # No folder entries, whose modes would follow the umask; file times set,
    # and written as UTC, since a zip keeps local time; no extra fields (owner,
    # Unix times).
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/${name}/*")
    list(SORT files)
    execute_process(COMMAND touch -d @${epoch} ${files} WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC zip -q -X -D -9 "${dist}/${name}.zip" ${files}
      WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND archives "${name}.zip")
  else()
    execute_process(
      COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
              --mtime=@${epoch} --mode=u+w,go-w,a+rX -C "${stage}" -cf - "${name}"
      COMMAND gzip -9 -n
      OUTPUT_FILE "${dist}/${name}.tar.gz" COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND archives "${name}.tar.gz")
  endif()
endforeach()

list(SORT archives)
set(sums "")
foreach(archive IN LISTS archives)
  file(SHA256 "${dist}/${archive}" hash)
  string(APPEND sums "${hash}  ${archive}\n")
endforeach()
file(WRITE "${dist}/SHA256SUMS" "${sums}")

# The signature is the key holder's own (it carries the time of signing), so
# it is not part of what a rebuild must reproduce.
set(key "$ENV{HELLO_MINISIGN_KEY}")
if(NOT key STREQUAL "")
  execute_process(
    COMMAND minisign -S -s "${key}" -m "${dist}/SHA256SUMS"
    INPUT_FILE /dev/null RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "minisign could not sign with ${key} (HELLO_MINISIGN_KEY): "
      "it must be an unencrypted secret key (minisign -G -W).")
  endif()
endif()

file(GLOB made RELATIVE "${dist}" "${dist}/*")
list(JOIN made "\n  " made)
message(NOTICE "The release is in ${dist}:\n  ${made}")
