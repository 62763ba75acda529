# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# What a release takes, for both halves of it (cmake/release.cmake on the
# machine, cmake/in-root/release.cmake in the root): the settings it reads
# from the environment, and the check that the tree is its commit's.
# The publisher's settings, which the record keeps and verify-release gives
# the rebuild again; the rules they must meet are verify.py's.
set(publisher_settings YESHELLO_MAINTAINER YESHELLO_URL YESHELLO_DOWNLOAD_URL YESHELLO_WINGET_ID)
set(inputs SOURCE_DATE_EPOCH ${publisher_settings} YESHELLO_MINISIGN_KEY
           YESHELLO_AUTHENTICODE_CERT YESHELLO_AUTHENTICODE_KEY YESHELLO_AUTHENTICODE_TIMESTAMP_URL
           YESHELLO_AUTHENTICODE_SIGNATURES)

# A release is its commit's. A tree with changes, or with files git does not
# ignore and does not have, stops it; ALLOW_DIRTY, for trying things out,
# names every file of it <version>~dirty (which Debian sorts before the
# version), and ships the source of the tree as it is. Sets dirty.
macro(release_check_tree)
  execute_process(COMMAND git -c "safe.directory=${checkout}" status --porcelain --untracked-files=all
    WORKING_DIRECTORY "${checkout}" OUTPUT_VARIABLE dirty OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  if(dirty AND NOT ALLOW_DIRTY)
    # Indented, each line is printed as it is.
    string(REPLACE "\n" "\n  " shown "  ${dirty}")
    message(FATAL_ERROR "The checkout has changes that are not committed, so a release of it "
      "would not be its commit's:\n${shown}\nCommit them first, or release with "
      "-D ALLOW_DIRTY=ON, which names every file <version>~dirty.")
  endif()
endmacro()

# The publisher's settings, checked by the rules verify-release reads a
# record with, before anything is made: a value that a format the release
# writes cannot hold stops it, saying which and why.
function(release_check_settings)
  execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/verify.py" settings
    RESULT_VARIABLE failed ERROR_VARIABLE said)
  if(failed)
    string(STRIP "${said}" said)
    message(FATAL_ERROR "${said}")
  endif()
endfunction()

# Said last: a release given no publisher carries CMakeLists.txt's
# placeholder address, which nobody reads, as the package's Maintainer, the
# installer's contact and the SBOM's supplier.
function(release_placeholder_note)
  if("$ENV{YESHELLO_MAINTAINER}" STREQUAL "")
    message(NOTICE "Note: YESHELLO_MAINTAINER is not set, so this release names the "
      "placeholder publisher of CMakeLists.txt (an example.org address that reaches "
      "nobody) as the package's Maintainer, the installer's contact and the SBOM's supplier. "
      "To publish it, release with YESHELLO_MAINTAINER=\"Name <address>\".")
  endif()
endfunction()
