# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Rebuilds a downloaded release from its source and says whether every file
# is the same, run in a clone of yeshello, as any user:
#   cmake -D RELEASE=<folder holding the release's files>
#         [-D MINISIGN_PUBLIC_KEY=<the publisher's minisign public key file>]
#         [-D ARCHIVE=<url>...] [-D FRESH=ON] -P cmake/verify-release.cmake
# The download, and the commit it names, are hostile: PUBLISHING.md, "Rebuilding a
# release", says what is checked and where each runs.
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")
set(copied OFF)
# 1. to 3.: the download copied, and read from the copy.
include("${CMAKE_CURRENT_LIST_DIR}/release/verify-read.cmake")

# As root, the root is made and entered in a user namespace whose root is
# no one on this machine, and must reach this clone.
set(yeshello_userns ON)
yeshello_root_host()
yeshello_space(verify)

# 4. What a root would hold, against the record: the suite, and only
# packages it holds, as apt says before any root is made.
yeshello_root(simulated FOR verify SIMULATE SUITE ${suite} PACKAGES ${packages}
              ARCHIVE ${ARCHIVE})
verify(record record --release "${copy}" --suite "${suite}" --simulated "${simulated}")
file(REMOVE "${simulated}")
verify_differ()

# 5. to 7., in a fresh root of that suite with those packages
# (cmake/in-root/verify-release.cmake), where the commit's own build runs
# in a sandbox that sees its source and not the copy.
set(binds "${copy}=/run/yeshello/release" "${source}=/run/yeshello/source.tar")
set(options -D COPIED=ON -D RELEASE=/run/yeshello/release -D SOURCE=/run/yeshello/source.tar
            -D "REFS=${refs}" -D "SUITE=${suite}")
if(key)
  list(APPEND binds "${key}=/run/yeshello/minisign.pub")
  list(APPEND options -D MINISIGN_PUBLIC_KEY=/run/yeshello/minisign.pub)
endif()
yeshello_root(tarball FOR verify FRESH "${FRESH}" SUITE ${suite} PACKAGES ${packages} ARCHIVE ${ARCHIVE})
yeshello_root_run(TARBALL "${tarball}" HARDENED BIND ${binds}
  COPY_OUT build/verify-release/rebuild build/verify-release/verdict RESULT failed
  COMMAND cmake ${options} -P cmake/in-root/verify-release.cmake)
if(failed)
  message(FATAL_ERROR "The release is not what its source builds, or cannot be checked (see "
    "above). The rebuild, if any, is in ${work}/rebuild.")
endif()
verify(_ unchanged --release "${release}" --manifest "${work}/release.sha256.json")
file(READ "${verdict_file}" verdict)
string(STRIP "${verdict}" verdict)
message(NOTICE "${verdict}")
