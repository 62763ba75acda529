# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Whether a published release links a package that Debian has since updated,
# and so is due for a new release (SECURITY.md):
#   cmake -D SBOM=<the release's .cdx.json> [-D ARCHIVE=<url>...] -P cmake/freshness.cmake
# The SBOM is a download: read as data, each name and version checked.
cmake_minimum_required(VERSION 3.25...3.31)

include("${CMAKE_CURRENT_LIST_DIR}/root.cmake")
if(NOT SBOM)
  message(FATAL_ERROR "Name the release's SBOM: cmake -D SBOM=<file> -P cmake/freshness.cmake")
endif()
execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/release/verify.py" linked --sbom "${SBOM}"
  OUTPUT_VARIABLE packages ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
  string(STRIP "${said}" said)
  message(FATAL_ERROR "${said}")
endif()
string(STRIP "${packages}" packages)
string(REPLACE "\n" ";" packages "${packages}")
# The release's own suite, as its SBOM says (one made before it said
# so: this checkout's).
list(POP_FRONT packages suite)
string(REGEX REPLACE "^suite:" "" suite "${suite}")
if(NOT suite)
  set(suite ${YESHELLO_SUITE})
  message(NOTICE "${SBOM} does not say which Debian suite it was built from: asking ${suite}'s archive (cmake/suite.cmake).")
endif()
list(TRANSFORM packages PREPEND --package=)
yeshello_root(tarball FOR verify FRESH ON SUITE ${suite} PACKAGES python3 ARCHIVE ${ARCHIVE})
yeshello_root_run(TARBALL "${tarball}" USER nobody RESULT failed
  COMMAND /usr/bin/python3 cmake/release/inventory.py outdated ${packages})
if(failed)
  message(FATAL_ERROR "A new release is due (see above).")
endif()
