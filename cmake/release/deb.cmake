# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Step of cmake/release.cmake: the Debian package, built with Debian's own
# tools from the tarball's binary and manual page.
set(packaging "${root}/packaging/debian")
set(deb_root "${work}/deb")
file(REMOVE_RECURSE "${deb_root}")

function(deb_install mode from to)
  execute_process(COMMAND install -D -m ${mode} "${from}" "${deb_root}/${to}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
# gzip -n: no name or time of its own inside.
function(deb_gzip from to)
  execute_process(COMMAND gzip -9 -n -c "${from}" OUTPUT_FILE "${deb_root}/${to}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Folders made by install -d, whatever the umask: dpkg-deb refuses a control
# folder that others cannot read.
foreach(folder IN ITEMS DEBIAN usr/bin usr/share/man/man1 usr/share/doc/yeshello usr/share/lintian/overrides)
  execute_process(COMMAND install -d -m 0755 "${deb_root}/${folder}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
deb_install(0755 "${linux_stage}/bin/yeshello" usr/bin/yeshello)
deb_install(0644 "${root}/README.md" usr/share/doc/yeshello/README.md)
deb_install(0644 "${packaging}/lintian-overrides" usr/share/lintian/overrides/yeshello)
deb_gzip("${linux_stage}/share/man/man1/yeshello.1" usr/share/man/man1/yeshello.1.gz)
deb_gzip("${linux_stage}/THIRD-PARTY-NOTICES" usr/share/doc/yeshello/THIRD-PARTY-NOTICES.gz)
run(${inventory_py} copyright --inventory "${inventory}" --binary linux
    --maintainer "${YESHELLO_MAINTAINER}" --license "${root}/LICENSE"
    --out "${deb_root}/usr/share/doc/yeshello/copyright")

execute_process(COMMAND date -u -R -d @${epoch} OUTPUT_VARIABLE date
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file("${packaging}/changelog.in" "${work}/changelog.Debian" @ONLY)
deb_gzip("${work}/changelog.Debian" usr/share/doc/yeshello/changelog.Debian.gz)

# Every file the package holds, and nothing else.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${deb_root}" "${deb_root}/usr/*")
list(SORT files)
set(wanted ${YESHELLO_DEB_FILES})
list(SORT wanted)
if(NOT files STREQUAL wanted)
  message(FATAL_ERROR "The Debian package would hold ${files}, not ${wanted} (cmake/release/contents.cmake)")
endif()

# Installed-Size as dpkg-gencontrol counts it: KiB per file, rounded up, and
# one for each folder.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${deb_root}/usr/*")
list(LENGTH folders installed_size)
list(LENGTH files file_count)
math(EXPR installed_size "${installed_size} - ${file_count}")
set(md5sums "")
foreach(file IN LISTS files)
  file(SIZE "${deb_root}/${file}" size)
  math(EXPR installed_size "${installed_size} + (${size} + 1023) / 1024")
  file(MD5 "${deb_root}/${file}" md5)
  string(APPEND md5sums "${md5}  ${file}\n")
endforeach()
file(WRITE "${deb_root}/DEBIAN/md5sums" "${md5sums}")
execute_process(COMMAND ${inventory_py} built-using --inventory "${inventory}" --binary linux
  OUTPUT_VARIABLE built_using COMMAND_ERROR_IS_FATAL ANY)
configure_file("${packaging}/control.in" "${deb_root}/DEBIAN/control" @ONLY)

# dpkg-deb takes member times down to SOURCE_DATE_EPOCH, but leaves older
# ones: set them all.
file(GLOB_RECURSE everything LIST_DIRECTORIES true "${deb_root}/*")
execute_process(COMMAND touch -h -d @${epoch} "${deb_root}" ${everything} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND chmod 0644 "${deb_root}/DEBIAN/control" "${deb_root}/DEBIAN/md5sums"
  COMMAND_ERROR_IS_FATAL ANY)
run(dpkg-deb --root-owner-group -Zxz --build "${deb_root}" "${dist}/${YESHELLO_DEB}")
