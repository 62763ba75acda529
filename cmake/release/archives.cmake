# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Step of cmake/release.cmake: the tarball and the zip, from the staged folders.

# Owners, order and modes fixed; every time the epoch's; gzip without its own
# time and name.
execute_process(
  COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
          --mtime=@${epoch} --mode=u+w,go-w,a+rX -C "${stage}" -cf - "${YESHELLO_LINUX_FOLDER}"
  COMMAND gzip -9 -n
  OUTPUT_FILE "${dist}/${YESHELLO_LINUX_FOLDER}.tar.gz" COMMAND_ERROR_IS_FATAL ANY)

# No folder entries, whose modes would follow the umask; file times set, and
# written as UTC, since a zip keeps local time; no extra fields (owner, Unix
# times); the files listed sorted.
set(files ${YESHELLO_WINDOWS_FILES})
list(SORT files)
list(TRANSFORM files PREPEND "${YESHELLO_WINDOWS_FOLDER}/")
execute_process(COMMAND touch -d @${epoch} ${files} WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND zip -q -X -D -9 "${dist}/${YESHELLO_WINDOWS_FOLDER}.zip" ${files}
  WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
