# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# The release's build: every file of dist/ but the publisher's signature of
# the sums, from the source given alone. It is the commit's own code, so the
# release's halves run it in a sandbox (cmake/sandbox.cmake), with the
# settings of cmake/release/inputs.cmake in its environment:
#   cmake -D SOURCE=<git archive tar> -D SOURCES=<Debian source packages> -D COMMIT=<commit>
#         -D SOURCE_COMMIT=<commit shipped> [-D TRIAL=ON] -P cmake/release/build.cmake
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(steps "${checkout}/cmake/release")
set(work "${checkout}/build/release")
include("${checkout}/cmake/root.cmake")
include("${steps}/inputs.cmake")
yeshello_require_root("the release's packages: a release is made with cmake -P cmake/release.cmake")

release_check_settings()
execute_process(COMMAND "${CMAKE_COMMAND}" -D FOR=release -P "${checkout}/cmake/deps.cmake"
  COMMAND_ERROR_IS_FATAL ANY)
# The root is of the suite this tree builds on.
file(STRINGS "${yeshello_root_marker}" suite LIMIT_COUNT 1)
if(NOT suite STREQUAL YESHELLO_SUITE)
  message(FATAL_ERROR "This root is of Debian ${suite}, but this checkout builds on "
    "${YESHELLO_SUITE} (cmake/suite.cmake).")
endif()

function(run)
  execute_process(COMMAND ${ARGV} WORKING_DIRECTORY "${checkout}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(commit "${COMMIT}")
set(source_commit "${SOURCE_COMMIT}")
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$" OR NOT commit MATCHES "^[0-9a-f]+$"
   OR NOT source_commit MATCHES "^[0-9a-f]+$" OR NOT EXISTS "${SOURCE}" OR NOT IS_DIRECTORY "${SOURCES}")
  message(FATAL_ERROR "Usage: SOURCE_DATE_EPOCH=<seconds> cmake -D SOURCE=<tar> -D SOURCES=<folder> "
    "-D COMMIT=<commit> -D SOURCE_COMMIT=<commit> [-D TRIAL=ON] -P cmake/release/build.cmake")
endif()
set(dirty "${TRIAL}")
# What it is the release of, and its time, are facts of it too.
set(YESHELLO_COMMIT "${commit}")
set(YESHELLO_SOURCE_COMMIT "${source_commit}")
set(YESHELLO_EPOCH "${epoch}")

foreach(step IN ITEMS facts authenticode archives deb msi)
  include("${steps}/${step}.cmake")
endforeach()
set(inventory_py /usr/bin/python3 "${steps}/inventory.py")
# The publisher's settings given: the builds take them and the record keeps them.
set(publisher "")
foreach(name IN LISTS publisher_settings)
  set(${name} "$ENV{${name}}")
  if(NOT ${name} STREQUAL "")
    list(APPEND publisher "${name}=${${name}}")
  endif()
endforeach()
# Made aside, and moved to dist/ only once it is whole: a release that
# fails or is refused leaves an earlier one as it was.
set(dist "${work}/dist")
set(stage "${work}/stage")

# 1. Before the build, the release's own half checked that the root's
# linked packages are the archive's newest, and fetched their sources.
# The Authenticode signatures made outside, between runs of this build,
# are attached as a rebuild attaches a published release's.
set(authenticode SIGNATURES "$ENV{YESHELLO_AUTHENTICODE_SIGNATURES}")

# 2. Each platform built once, from the source that ships, unpacked, so that
# what git archive leaves out the build lacks too.
set(tree "${checkout}")
file(REMOVE_RECURSE "${dist}" "${stage}")
file(MAKE_DIRECTORY "${dist}")
set(platforms linux windows)
set(build_options ${publisher})
if(dirty)
  list(APPEND build_options YESHELLO_TRIAL=ON)
endif()
list(TRANSFORM build_options PREPEND -D)
foreach(platform IN LISTS platforms)
  file(REMOVE_RECURSE "${checkout}/build/dist-${platform}")
  # Every publisher's setting is given; the manifests' are not the build's.
  run("${CMAKE_COMMAND}" -S "${tree}" -B "${checkout}/build/dist-${platform}" --preset dist-${platform}
      --no-warn-unused-cli ${build_options})
  run("${CMAKE_COMMAND}" --build "${checkout}/build/dist-${platform}")
endforeach()
include("${checkout}/build/dist-linux/package.cmake")
include("${steps}/contents.cmake")
# Every fact of the release, in one file that each step reads.
get_cmake_property(names VARIABLES)
list(FILTER names INCLUDE REGEX "^YESHELLO_")
release_facts(json ${names})
set(facts "${work}/facts.json")
file(WRITE "${facts}" "${json}\n")
# The source that ships is the very tar this was unpacked from.
get_filename_component(folder "${checkout}" NAME)
if(NOT folder STREQUAL YESHELLO_SOURCE_FOLDER)
  message(FATAL_ERROR "The source is in ${folder}/, but the release names its folder "
    "${YESHELLO_SOURCE_FOLDER}/ (cmake/release/contents.cmake).")
endif()
execute_process(COMMAND gzip -9 -n INPUT_FILE "${SOURCE}" OUTPUT_FILE "${dist}/${YESHELLO_SOURCE}"
  COMMAND_ERROR_IS_FATAL ANY)
foreach(platform IN LISTS platforms)
  string(TOUPPER "${platform}" PLATFORM)
  set(${platform}_stage "${stage}/${YESHELLO_${PLATFORM}_FOLDER}")
  run("${CMAKE_COMMAND}" --install "${checkout}/build/dist-${platform}" --prefix "${${platform}_stage}")
endforeach()

# 3. What went into each binary, the source its licenses ask for, its notices.
set(inventory "${work}/inventory.json")
run(${inventory_py} link --out "${inventory}" --sources "${tree}"
    --map "linux=${checkout}/build/dist-linux/yeshello.map" --map "windows=${checkout}/build/dist-windows/yeshello.map")
execute_process(
  COMMAND ${inventory_py} sources --inventory "${inventory}" --from "${SOURCES}" --out "${dist}"
  OUTPUT_VARIABLE debian_sources COMMAND_ERROR_IS_FATAL ANY)
# How the Linux binary is linked, for the notices' relinking steps.
file(STRINGS "${checkout}/build/dist-linux/CMakeCache.txt" link_flags REGEX "^CMAKE_EXE_LINKER_FLAGS:")
string(REGEX MATCH "=(.*)" link_flags "${link_flags}")
set(link_flags "${CMAKE_MATCH_1}")
set(binaries bin/yeshello yeshello.exe)
set(notices ${YESHELLO_LINUX_NOTICES} ${YESHELLO_WINDOWS_NOTICES})
foreach(platform binary notice IN ZIP_LISTS platforms binaries notices)
  run(${inventory_py} notices --inventory "${inventory}" --facts "${facts}" --binary ${platform}
      --shipped-as ${binary} --sources "${dist}" "--link-flags=${link_flags}"
      --out "${${platform}_stage}/${notice}")
endforeach()

# The install rules and the release agree on what each archive holds.
foreach(platform IN LISTS platforms)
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

# CR LF for Windows' text files, and a BOM where old Notepad needs it for UTF-8.
set(texts ${YESHELLO_WINDOWS_FILES})
list(REMOVE_ITEM texts yeshello.exe "${YESHELLO_WINDOWS_NOTICES}")
list(TRANSFORM texts PREPEND "${windows_stage}/")
run(unix2dos -q ${texts})
run(unix2dos -q -m "${windows_stage}/${YESHELLO_WINDOWS_NOTICES}")

# 4. Each step makes one thing that ships.
release_authenticode(FILE "${windows_stage}/yeshello.exe" NAME yeshello.exe ${authenticode})
release_archives(STAGE "${stage}" LINUX "${YESHELLO_LINUX_FOLDER}" TARBALL "${dist}/${YESHELLO_LINUX_ARCHIVE}"
                 WINDOWS "${YESHELLO_WINDOWS_FOLDER}" ZIP "${dist}/${YESHELLO_WINDOWS_ARCHIVE}"
                 EPOCH "${epoch}")
release_deb(FACTS "${facts}" STAGE "${linux_stage}" INVENTORY "${inventory}"
            LICENSE "${checkout}/LICENSE" WORK "${work}/deb" OUT "${dist}/${YESHELLO_DEB}")
release_msi(FACTS "${facts}" STAGE "${windows_stage}" WORK "${work}/msi"
            OUT "${dist}/${YESHELLO_MSI}")
release_authenticode(FILE "${dist}/${YESHELLO_MSI}" NAME yeshello.msi ${authenticode})
if(NOT YESHELLO_DOWNLOAD_URL STREQUAL "")
  run(/usr/bin/python3 "${steps}/manifests.py" write --facts "${facts}" --dist "${dist}")
endif()
run(${inventory_py} sbom --inventory "${inventory}" --facts "${facts}"
    --binary "linux=bin/yeshello=${linux_stage}/bin/yeshello"
    --binary "windows=yeshello.exe=${windows_stage}/yeshello.exe" --deb "${dist}/${YESHELLO_DEB}"
    --out "${dist}/${YESHELLO_SBOM}")

# Every file of the release, and nothing else.
release_built_files(wanted "${YESHELLO_DOWNLOAD_URL}")
list(APPEND wanted ${debian_sources})
file(GLOB made RELATIVE "${dist}" "${dist}/*")
list(REMOVE_ITEM wanted "${YESHELLO_BUILDINFO}")
list(SORT made)
list(SORT wanted)
if(NOT made STREQUAL wanted)
  message(FATAL_ERROR "The release would hold ${made}, not ${wanted} (cmake/release/contents.cmake)")
endif()

# 5. What built it, as Debian records a build (dpkg-genbuildinfo, in the
# package step's source package), with what Debian's record lacks added.
foreach(file IN LISTS wanted)
  if(NOT file STREQUAL YESHELLO_DEB)
    execute_process(COMMAND dpkg-distaddfile "${file}" byhand - WORKING_DIRECTORY "${work}/deb"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
execute_process(COMMAND dpkg-genbuildinfo --build=binary "-u${dist}" "-O${work}/debian.buildinfo"
  WORKING_DIRECTORY "${work}/deb" COMMAND_ERROR_IS_FATAL ANY)
set(recorded LC_ALL=$ENV{LC_ALL} SOURCE_DATE_EPOCH=${epoch} TZ=$ENV{TZ} ${publisher})
list(TRANSFORM recorded PREPEND --environment=)
run(${inventory_py} buildinfo --debian "${work}/debian.buildinfo" --deb "${dist}/${YESHELLO_DEB}"
    --facts "${facts}" ${recorded} --out "${dist}/${YESHELLO_BUILDINFO}")

# 6. The checksums, and the publisher's signature of them, are the trusted
# side's: it writes them from what it takes (cmake/sandbox.cmake).
file(REMOVE_RECURSE "${checkout}/dist")
file(RENAME "${dist}" "${checkout}/dist")
