# Holds the release to what it promises (run by cmake/ci.cmake):
#   cmake -P cmake/release-check.cmake
#
# 1. Builds it twice from two clones of the last commit that differ in all a
#    build must not depend on (path, umask, time zone, locale, time of day)
#    and requires every file to be identical to the bit.
# 2. The first build signs with a throwaway key, which must verify; the
#    second has none, which must leave no signature and no error.
# 3. Unpacks both archives, requires exactly the files they should hold, and
#    runs the case table and the binary checks against what they ship.
cmake_minimum_required(VERSION 3.25)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(work "${root}/build/release-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

execute_process(
  COMMAND minisign -G -W -p "${work}/test.pub" -s "${work}/test.key"
  INPUT_FILE /dev/null OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# Clones the last commit to <clone> with the given umask and builds the
# release there with the given environment.
function(build_release clone umask)
  message(STATUS "Release in ${clone}: umask ${umask}, ${ARGN}")
  get_filename_component(parent "${clone}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=SOURCE_DATE_EPOCH ${ARGN}
            sh -c "umask ${umask} && git clone -q \"$1\" \"$2\" && cd \"$2\" && exec \"$3\" -P cmake/release.cmake"
            sh "${root}" "${clone}" "${CMAKE_COMMAND}"
    OUTPUT_FILE "${clone}.log" ERROR_FILE "${clone}.log" RESULT_VARIABLE failed)
  if(failed)
    file(READ "${clone}.log" log)
    message(FATAL_ERROR "The release failed in ${clone}:\n${log}")
  endif()
endfunction()

set(one "${work}/one/hello")
set(two "${work}/two/somewhere/else/hello")
build_release("${one}" 022 TZ=UTC LC_ALL=C "HELLO_MINISIGN_KEY=${work}/test.key")
build_release("${two}" 077 TZ=IST-5:30 LC_ALL=C.UTF-8 HELLO_MINISIGN_KEY=)

# 1. The same files, the same bytes.
file(GLOB signed RELATIVE "${one}/dist" "${one}/dist/*")
file(GLOB files RELATIVE "${two}/dist" "${two}/dist/*")
set(unsigned ${signed})
list(REMOVE_ITEM unsigned SHA256SUMS.minisig)
list(FILTER files INCLUDE REGEX "^(hello-[0-9.]+-(linux-x86_64[.]tar[.]gz|win64[.]zip)|SHA256SUMS)$")
list(LENGTH files count)
if(NOT count EQUAL 3 OR NOT unsigned STREQUAL files OR unsigned STREQUAL signed)
  file(GLOB files RELATIVE "${two}/dist" "${two}/dist/*")
  message(FATAL_ERROR "dist/ must hold the two archives and SHA256SUMS, and the signed build "
    "SHA256SUMS.minisig too. It holds:\n  signed: ${signed}\n  unsigned: ${files}")
endif()
set(differ "")
foreach(file IN LISTS files)
  file(SHA256 "${one}/dist/${file}" a)
  file(SHA256 "${two}/dist/${file}" b)
  if(NOT a STREQUAL b)
    list(APPEND differ ${file})
    find_program(DIFFOSCOPE diffoscope)
    if(DIFFOSCOPE)
      execute_process(COMMAND "${DIFFOSCOPE}" "${one}/dist/${file}" "${two}/dist/${file}")
    endif()
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "The two builds of the release differ in: ${differ}")
endif()
message(NOTICE "Release artifacts are identical in both builds: ${files}")

# 2. What a user runs to check a download.
execute_process(COMMAND sha256sum -c SHA256SUMS WORKING_DIRECTORY "${one}/dist" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND minisign -V -p "${work}/test.pub" -m "${one}/dist/SHA256SUMS"
  COMMAND_ERROR_IS_FATAL ANY)

# 3. What the archives hold, tested as it ships.
set(unpacked "${work}/unpacked")
set(expected "")
foreach(archive IN LISTS files)
  if(archive MATCHES "^(.*)[.](zip|tar[.]gz)$")
    set(folder "${CMAKE_MATCH_1}")
    file(ARCHIVE_EXTRACT INPUT "${one}/dist/${archive}" DESTINATION "${unpacked}")
    if(archive MATCHES "zip$")
      set(windows_exe "${unpacked}/${folder}/hello.exe")
      list(APPEND expected ${folder}/LICENSE ${folder}/README.md ${folder}/hello.exe)
    else()
      set(linux_exe "${unpacked}/${folder}/bin/hello")
      list(APPEND expected ${folder}/LICENSE ${folder}/README.md ${folder}/bin/hello
                           ${folder}/share/man/man1/hello.1)
    endif()
  endif()
endforeach()
file(GLOB_RECURSE held LIST_DIRECTORIES false RELATIVE "${unpacked}" "${unpacked}/*")
list(SORT held)
list(SORT expected)
if(NOT held STREQUAL expected)
  message(FATAL_ERROR "The archives hold:\n  ${held}\nnot:\n  ${expected}")
endif()

foreach(preset IN ITEMS native windows)
  if(preset STREQUAL "native")
    set(exe "${linux_exe}")
  else()
    set(exe "${windows_exe}")
  endif()
  set(tree "${work}/test-${preset}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --preset ${preset} -B "${tree}" "-DHELLO_TEST_EXECUTABLE=${exe}"
    WORKING_DIRECTORY "${root}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${tree}" -R "^(case|binary)[.]"
            --output-on-failure -j 8 --no-tests=error
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
