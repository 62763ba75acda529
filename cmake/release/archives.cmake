# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Step of cmake/release.cmake: packs STAGE/<LINUX> into the tarball and
# STAGE/<WINDOWS> into the zip.
#   release_archives(STAGE <folder> LINUX <folder> TARBALL <file> WINDOWS <folder> ZIP <file>
#                    EPOCH <seconds>)
function(release_archives)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "STAGE;LINUX;TARBALL;WINDOWS;ZIP;EPOCH" "")

  # Owners, order and modes fixed; every time the epoch's; gzip without its
  # own time and name.
  execute_process(
    COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
            --mtime=@${arg_EPOCH} --mode=u+w,go-w,a+rX -C "${arg_STAGE}" -cf - "${arg_LINUX}"
    COMMAND gzip -9 -n
    OUTPUT_FILE "${arg_TARBALL}" COMMAND_ERROR_IS_FATAL ANY)

  # No folder entries, whose modes would follow the umask; file times set,
  # and written as UTC, since a zip keeps local time; no extra fields
  # (owner, Unix times); the files listed sorted.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${arg_STAGE}" "${arg_STAGE}/${arg_WINDOWS}/*")
  list(SORT files)
  execute_process(COMMAND touch -d @${arg_EPOCH} ${files} WORKING_DIRECTORY "${arg_STAGE}"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND env TZ=UTC zip -q -X -D -9 "${arg_ZIP}" ${files}
    WORKING_DIRECTORY "${arg_STAGE}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
