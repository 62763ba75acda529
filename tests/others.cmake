# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# What another user of the machine makes first, under the names a run uses,
# is never used, followed or removed by it (cmake/root.cmake), as root:
#   cmake -D WORK=<folder> -P tests/others.cmake
# 1. A run clears only the folders that its own gone runs left: not one of
#    another user's named like them, nor a link, nor a live run's.
# 2. The stage through which a user namespace reaches build/ is the
#    command's own, whatever another user made under its name before.
cmake_minimum_required(VERSION 3.25...3.31)

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/root.cmake")
set(work "${WORK}")
file(REMOVE_RECURSE "${work}")
execute_process(COMMAND id -u OUTPUT_VARIABLE yeshello_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(yeshello_remover env)
set(faults "")

# 1. In a sticky folder of its own, as /var/tmp is.
set(yeshello_spare "${work}/spare")
set(yeshello_roots "${work}/roots")
file(MAKE_DIRECTORY "${yeshello_spare}" "${yeshello_roots}" "${work}/elsewhere")
execute_process(COMMAND chmod 1777 "${yeshello_spare}" COMMAND_ERROR_IS_FATAL ANY)
set(gone 999999)
while(EXISTS "/proc/${gone}")
  math(EXPR gone "${gone} + 1")
endwhile()
execute_process(COMMAND sh -c "echo $PPID" OUTPUT_VARIABLE alive OUTPUT_STRIP_TRAILING_WHITESPACE)
set(name "yeshello-tmp-${yeshello_uid}-run")
file(MAKE_DIRECTORY "${yeshello_spare}/${name}-${gone}.theirs" "${yeshello_spare}/${name}-${gone}.mine"
     "${yeshello_spare}/${name}-${alive}.live" "${yeshello_roots}/root-run-${gone}")
file(WRITE "${yeshello_spare}/${name}-${gone}.theirs/notes.txt" "hers\n")
file(WRITE "${work}/elsewhere/notes.txt" "hers\n")
file(CREATE_LINK "${work}/elsewhere" "${yeshello_spare}/${name}-${gone}.link" SYMBOLIC)
execute_process(COMMAND chown -R -h nobody: "${yeshello_spare}/${name}-${gone}.theirs"
                        "${yeshello_spare}/${name}-${gone}.link" COMMAND_ERROR_IS_FATAL ANY)
yeshello_remove_stale()
foreach(kept IN ITEMS "${name}-${gone}.theirs/notes.txt" "${name}-${gone}.link" "${name}-${alive}.live")
  if(NOT EXISTS "${yeshello_spare}/${kept}" AND NOT IS_SYMLINK "${yeshello_spare}/${kept}")
    list(APPEND faults "the run removed ${kept}, which is not its own gone run's")
  endif()
endforeach()
foreach(gone_path IN ITEMS "${yeshello_spare}/${name}-${gone}.mine" "${yeshello_roots}/root-run-${gone}")
  if(EXISTS "${gone_path}")
    list(APPEND faults "the run left ${gone_path}, which a gone run of its own made")
  endif()
endforeach()
if(NOT EXISTS "${work}/elsewhere/notes.txt")
  list(APPEND faults "the run removed what a link named like a run's leads to")
endif()

# 2. Another user's folder, and a link, under the stage's name: the stage
# is still the command's own, in memory, and theirs is as it was.
set(build "${work}/build")
file(WRITE "${build}/marker" "build\n")
set(stage /var/tmp/yeshello-stage)
if(NOT EXISTS "${stage}")
  execute_process(COMMAND runuser -u nobody -- mkdir -p "${stage}/planted" COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND unshare --mount --propagation private sh -c "${yeshello_staged}" "${stage}"
                        "${build}" sh -c "test \"$(stat -f -c %T /var/tmp)\" = tmpfs && cat \"$0/marker\""
                        "${stage}"
  OUTPUT_VARIABLE seen RESULT_VARIABLE failed)
execute_process(COMMAND stat -c %U "${stage}" OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed OR NOT seen STREQUAL "build\n" OR NOT owner STREQUAL "nobody" OR NOT IS_DIRECTORY "${stage}/planted")
  list(APPEND faults "the stage is not the command's own (it read '${seen}', ${failed}), or "
    "another user's folder under its name changed (now ${owner}'s)")
endif()

if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "A run reaches what another user made:\n  ${faults}")
endif()
message(STATUS "A run clears only its own gone runs' folders, and its stage is its own")
