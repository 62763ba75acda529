# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# What a release of version YESHELLO_VERSION holds, every name and suffix.
# The release makes exactly this; a trial (YESHELLO_TRIAL) names its
# files by YESHELLO_RELEASE_VERSION, <version>~dirty. Without
# YESHELLO_VERSION, the version is project()'s.
if(NOT DEFINED YESHELLO_VERSION)
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../CMakeLists.txt" project REGEX "^project\\(yeshello VERSION ")
  string(REGEX MATCH "VERSION ([0-9.]+)" _ "${project}")
  set(YESHELLO_VERSION "${CMAKE_MATCH_1}")
endif()
if(NOT DEFINED YESHELLO_RELEASE_VERSION)
  set(YESHELLO_RELEASE_VERSION "${YESHELLO_VERSION}")
  if(YESHELLO_TRIAL)
    string(APPEND YESHELLO_RELEASE_VERSION "~dirty")
  endif()
endif()

# The archives: one folder each, holding these files. The install rules in
# CMakeLists.txt put the program files in place and the release adds the
# notices; it stops if the two give anything else.
set(YESHELLO_LINUX_FOLDER "yeshello-${YESHELLO_RELEASE_VERSION}-linux-x86_64")
set(YESHELLO_LINUX_ARCHIVE "${YESHELLO_LINUX_FOLDER}.tar.gz")
set(YESHELLO_LINUX_NOTICES THIRD-PARTY-NOTICES)
set(YESHELLO_LINUX_FILES bin/yeshello share/man/man1/yeshello.1 README.md LICENSE ${YESHELLO_LINUX_NOTICES})
set(YESHELLO_WINDOWS_FOLDER "yeshello-${YESHELLO_RELEASE_VERSION}-win64")
set(YESHELLO_WINDOWS_ARCHIVE "${YESHELLO_WINDOWS_FOLDER}.zip")
set(YESHELLO_WINDOWS_NOTICES THIRD-PARTY-NOTICES.txt)
set(YESHELLO_WINDOWS_FILES yeshello.exe README.md LICENSE ${YESHELLO_WINDOWS_NOTICES})

# The Debian package: each file, and where it comes from, a file of the Linux
# archive's folder or one that the package step makes (@...). Gzipped where
# the name ends in .gz. Its build record is named as Debian names one.
set(YESHELLO_DEB_VERSION "${YESHELLO_RELEASE_VERSION}-1")
set(YESHELLO_DEB "yeshello_${YESHELLO_DEB_VERSION}_amd64.deb")
set(YESHELLO_DEB_FILES
  usr/bin/yeshello=bin/yeshello
  usr/share/doc/yeshello/README.md.gz=README.md
  usr/share/doc/yeshello/${YESHELLO_LINUX_NOTICES}.gz=${YESHELLO_LINUX_NOTICES}
  usr/share/doc/yeshello/changelog.Debian.gz=@changelog
  usr/share/doc/yeshello/copyright=@copyright
  usr/share/lintian/overrides/yeshello=@lintian-overrides
  usr/share/man/man1/yeshello.1.gz=share/man/man1/yeshello.1)
# Those of them that run: mode 0755, the rest 0644.
set(YESHELLO_DEB_EXECUTABLES usr/bin/yeshello)
# The Linux archive's files the package leaves out on purpose: every other
# one is in it. LICENSE's terms are in the package's copyright file, as
# Debian wants them.
set(YESHELLO_DEB_LEFT_OUT_FILES LICENSE)
set(YESHELLO_BUILDINFO "yeshello_${YESHELLO_DEB_VERSION}_amd64.buildinfo")

# The Windows installer holds the zip's files, in Program Files\yeshello.
set(YESHELLO_MSI "yeshello-${YESHELLO_RELEASE_VERSION}-win64.msi")

# The source of the commit released, as git archive gives it, in one folder.
set(YESHELLO_SOURCE_FOLDER "yeshello-${YESHELLO_RELEASE_VERSION}")
set(YESHELLO_SOURCE "${YESHELLO_SOURCE_FOLDER}-source.tar.gz")

set(YESHELLO_SBOM "yeshello-${YESHELLO_RELEASE_VERSION}.cdx.json")

# Given YESHELLO_DOWNLOAD_URL, the address its files are served from, a
# release adds the manifests that winget (for the MSI) and Scoop (for the
# zip) install from, naming the files there. winget knows the package by
# YESHELLO_WINGET_ID, by default this.
set(YESHELLO_WINGET_ID_DEFAULT yeshello.yeshello)
set(YESHELLO_WINGET_VERSION "yeshello-${YESHELLO_RELEASE_VERSION}.winget.version.yaml")
set(YESHELLO_WINGET_INSTALLER "yeshello-${YESHELLO_RELEASE_VERSION}.winget.installer.yaml")
set(YESHELLO_WINGET_LOCALE "yeshello-${YESHELLO_RELEASE_VERSION}.winget.locale.en-US.yaml")
set(YESHELLO_SCOOP "yeshello-${YESHELLO_RELEASE_VERSION}.scoop.json")
set(YESHELLO_MANIFESTS WINGET_VERSION WINGET_INSTALLER WINGET_LOCALE SCOOP)

# The checksums of the others, and the publisher's signature of those.
set(YESHELLO_SUMS SHA256SUMS)
set(YESHELLO_SIGNATURE SHA256SUMS.minisig)

# Every file in dist/, by the name of its variable here, the checksums last:
# they list the others. Beside them go the Debian source packages of the
# libraries linked in whose licenses ask for their source to go with the
# binary (glibc's: LGPL), under Debian's own names: each .dsc and the files
# it names. A signed release adds YESHELLO_SIGNATURE; one with a download
# address, YESHELLO_MANIFESTS.
set(YESHELLO_DIST LINUX_ARCHIVE WINDOWS_ARCHIVE DEB MSI SOURCE SBOM BUILDINFO SUMS)
set(YESHELLO_DIST_FILES "")
foreach(name IN LISTS YESHELLO_DIST)
  list(APPEND YESHELLO_DIST_FILES "${YESHELLO_${name}}")
endforeach()

# The files a build must leave, by name: the checksums aside, which the
# trusted side writes from what it takes; with the manifests where a
# download address is given (<url> not empty).
function(release_built_files out url)
  set(files ${YESHELLO_DIST_FILES})
  list(REMOVE_ITEM files "${YESHELLO_SUMS}")
  if(NOT url STREQUAL "")
    foreach(name IN LISTS YESHELLO_MANIFESTS)
      list(APPEND files "${YESHELLO_${name}}")
    endforeach()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
