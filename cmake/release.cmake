# Builds everything that ships into dist/, from a clean checkout:
#   cmake -P cmake/release.cmake
#
# What dist/ holds is in cmake/release/contents.cmake. The same commit gives
# the same bytes, wherever, whenever and by whomever it is built: every time
# inside comes from SOURCE_DATE_EPOCH (by default the last commit's time),
# owners, modes and order are fixed, the compilers are named exactly, and the
# builds and packing run in an environment of the release's own.
#
# Inputs, all optional:
#   SOURCE_DATE_EPOCH        the time written into the release
#   YESHELLO_MINISIGN_KEY       an unencrypted minisign secret key: signs SHA256SUMS
#   YESHELLO_AUTHENTICODE_CERT  a PEM certificate (chain) and its unencrypted PEM
#   YESHELLO_AUTHENTICODE_KEY   private key: Authenticode-sign yeshello.exe and the MSI
#   YESHELLO_AUTHENTICODE_SIGNATURES  instead, a folder holding yeshello.exe.sig and
#                            yeshello.msi.sig, the signatures of a published
#                            release, attached to this build's files (used by
#                            cmake/verify-release.cmake)
cmake_minimum_required(VERSION 3.25)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(steps "${CMAKE_CURRENT_LIST_DIR}/release")
set(work "${root}/build/release")
set(inputs SOURCE_DATE_EPOCH YESHELLO_MINISIGN_KEY YESHELLO_AUTHENTICODE_CERT YESHELLO_AUTHENTICODE_KEY
           YESHELLO_AUTHENTICODE_SIGNATURES)

# Run again in an environment of the release's own: compilers, flags, archiver
# options, CMAKE_* and the locale all change bytes, so none reaches the build.
if(NOT HERMETIC)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E environment OUTPUT_VARIABLE environment)
  string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_]*=" names "${environment}")
  list(TRANSFORM names REPLACE "[\n=]" "")
  set(kept "")
  foreach(name IN LISTS inputs)
    if(DEFINED ENV{${name}})
      list(APPEND kept "${name}=$ENV{${name}}")
    endif()
  endforeach()
  list(REMOVE_ITEM names ${inputs} PATH HOME)
  list(SORT names)
  list(JOIN names " " ignored)
  message(STATUS "The release ignores the environment's ${ignored}")
  file(MAKE_DIRECTORY "${work}/home")
  execute_process(
    COMMAND env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "HOME=${work}/home" LC_ALL=C.UTF-8 TZ=UTC
            GIT_CONFIG_NOSYSTEM=1 ${kept}
            sh -c "umask 022 && exec \"$0\" -D HERMETIC=ON -P \"$1\""
            "${CMAKE_COMMAND}" "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The release failed.")
  endif()
  return()
endif()

set(FOR release)
include("${CMAKE_CURRENT_LIST_DIR}/deps.cmake")

function(run)
  execute_process(COMMAND ${ARGV} WORKING_DIRECTORY "${root}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
function(git)
  execute_process(COMMAND git -c "safe.directory=${root}" ${ARGN}
    WORKING_DIRECTORY "${root}" OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(out "${out}" PARENT_SCOPE)
endfunction()

git(rev-parse HEAD)
set(commit "${out}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  message(STATUS "SOURCE_DATE_EPOCH=${epoch} is given: it stands for the commit's time")
else()
  git(show -s --format=%ct HEAD)
  set(epoch "${out}")
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '${epoch}'")
endif()
git(status --porcelain --untracked-files=no)
if(out)
  message(WARNING "The checkout has uncommitted changes: this release is not its commit's.")
endif()

# Signing keys are checked before anything is built.
include("${steps}/authenticode.cmake")

set(dist "${root}/dist")
set(stage "${work}/stage")
file(REMOVE_RECURSE "${dist}" "${stage}")
file(MAKE_DIRECTORY "${dist}")
set(inventory_py /usr/bin/python3 "${steps}/inventory.py")

# 1. Each platform built once, and installed as its archive will hold it.
foreach(platform IN ITEMS linux windows)
  set(tree "${root}/build/dist-${platform}")
  file(REMOVE_RECURSE "${tree}")
  run("${CMAKE_COMMAND}" --preset dist-${platform})
  run("${CMAKE_COMMAND}" --build --preset dist-${platform})
  include("${tree}/package.cmake")
  include("${steps}/contents.cmake")
  string(TOUPPER "${platform}" PLATFORM)
  set(${platform}_stage "${stage}/${YESHELLO_${PLATFORM}_FOLDER}")
  run("${CMAKE_COMMAND}" --install "${tree}" --prefix "${${platform}_stage}")
endforeach()

# 2. What went into each binary, and the notices that it owes, beside it.
set(inventory "${work}/inventory.json")
run(${inventory_py} link --out "${inventory}"
    --map "linux=${root}/build/dist-linux/yeshello.map" --map "windows=${root}/build/dist-windows/yeshello.map")
run(${inventory_py} notices --inventory "${inventory}" --binary linux --shipped-as bin/yeshello
    --commit ${commit} --out "${linux_stage}/THIRD-PARTY-NOTICES")
run(${inventory_py} notices --inventory "${inventory}" --binary windows --shipped-as yeshello.exe
    --commit ${commit} --out "${windows_stage}/THIRD-PARTY-NOTICES.txt")

foreach(platform IN ITEMS linux windows)
  string(TOUPPER "${platform}" PLATFORM)
  file(GLOB_RECURSE held LIST_DIRECTORIES false RELATIVE "${${platform}_stage}" "${${platform}_stage}/*")
  set(wanted ${YESHELLO_${PLATFORM}_FILES})
  list(SORT held)
  list(SORT wanted)
  if(NOT held STREQUAL wanted)
    message(FATAL_ERROR "The ${platform} archive would hold ${held}, not ${wanted} "
      "(cmake/release/contents.cmake)")
  endif()
endforeach()

# 3. Each step makes one thing that ships.
authenticode("${windows_stage}/yeshello.exe" yeshello.exe)
include("${steps}/archives.cmake")
include("${steps}/deb.cmake")
include("${steps}/msi.cmake")
authenticode("${dist}/${YESHELLO_MSI}" yeshello.msi)

run(${inventory_py} sbom --inventory "${inventory}" --version ${YESHELLO_VERSION} --epoch ${epoch}
    --binary "linux=${linux_stage}/bin/yeshello" --binary "windows=${windows_stage}/yeshello.exe"
    --out "${dist}/${YESHELLO_SBOM}")

# 4. What built it: every package whose files went into the binaries or that
# made the files in dist/.
set(tools "")
foreach(compiler IN ITEMS x86_64-linux-gnu-g++-12 x86_64-w64-mingw32-g++-win32)
  find_program(path ${compiler} NO_CACHE REQUIRED)
  list(APPEND tools "${path}")
  foreach(part IN ITEMS cc1plus as ld)
    execute_process(COMMAND "${path}" -print-prog-name=${part}
      OUTPUT_VARIABLE part_name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    find_program(part_path "${part_name}" NO_CACHE REQUIRED)
    list(APPEND tools "${part_path}")
    unset(part_path)
  endforeach()
  unset(path)
endforeach()
foreach(tool IN ITEMS x86_64-w64-mingw32-windres make tar gzip zip dpkg-deb wixl msibuild faketime
                      python3 ${authenticode_tool})
  find_program(path ${tool} NO_CACHE REQUIRED)
  list(APPEND tools "${path}")
  unset(path)
endforeach()
list(APPEND tools "${CMAKE_COMMAND}")
list(TRANSFORM tools PREPEND --tool=)
run(${inventory_py} buildinfo --inventory "${inventory}" ${tools}
    --version ${YESHELLO_VERSION} --commit ${commit} --epoch ${epoch} --out "${dist}/${YESHELLO_BUILDINFO}")

# 5. Checksums of everything, and the maintainers' signature of them. The
# signature carries the time of signing and is the key holder's, so it is not
# part of what a rebuild reproduces.
set(sums "")
foreach(file IN LISTS YESHELLO_DIST_FILES)
  if(NOT file STREQUAL "SHA256SUMS")
    file(SHA256 "${dist}/${file}" hash)
    string(APPEND sums "${hash}  ${file}\n")
  endif()
endforeach()
file(WRITE "${dist}/SHA256SUMS" "${sums}")

set(key "$ENV{YESHELLO_MINISIGN_KEY}")
if(NOT key STREQUAL "")
  execute_process(
    COMMAND minisign -S -s "${key}" -m "${dist}/SHA256SUMS"
    INPUT_FILE /dev/null RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "minisign could not sign with ${key} (YESHELLO_MINISIGN_KEY): "
      "it must be an unencrypted secret key (minisign -G -W).")
  endif()
endif()

file(GLOB made RELATIVE "${dist}" "${dist}/*")
list(JOIN made "\n  " made)
message(NOTICE "The release is in ${dist}:\n  ${made}")
