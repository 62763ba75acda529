# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# apt-repository's half in a root, which cmake/apt-repository.cmake makes:
# the repository made anew in OUT, in a sandbox with no network, of a
# package the publisher's minisign key verifies as released, holding only
# what a release of this checkout ships.
#   cmake -D DEB=<package> -D SUMS=<the release's SHA256SUMS, its .minisig beside>
#         -D PUBLIC_KEY=<minisign public key> -D EXISTING=<repository> -D KEY=<secret key>
#         -D EPOCH=<seconds> -D DAYS=<days> -D OUT=<folder> -P cmake/in-root/apt-repository.cmake
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include("${checkout}/cmake/root.cmake")
include("${checkout}/cmake/sandbox.cmake")
include("${checkout}/cmake/release/contents.cmake")
yeshello_require_root("the repository's packages: a repository is made with cmake -D RELEASE=<folder> -D REPOSITORY=<folder> -P cmake/apt-repository.cmake")
set(tree "${checkout}/${OUT}.work")
file(REMOVE_RECURSE "${tree}" "${checkout}/${OUT}")
file(MAKE_DIRECTORY "${tree}/home")
set(ships "")
foreach(pair IN LISTS YESHELLO_DEB_FILES)
  string(REGEX REPLACE "=.*" "" path "${pair}")
  list(APPEND ships --ships "${path}")
endforeach()
list(TRANSFORM YESHELLO_DEB_EXECUTABLES PREPEND "--executable;")
# The key is readable by this root's root alone, who runs the sandbox.
yeshello_sandbox(TREE "${tree}" READ "${checkout}/cmake" "${DEB}" "${SUMS}" "${SUMS}.minisig"
                 "${PUBLIC_KEY}" "${EXISTING}" "${KEY}"
  COMMAND /usr/bin/python3 "${checkout}/cmake/release/apt_repository.py" make --deb "${DEB}"
          --sums "${SUMS}" --signature "${SUMS}.minisig" --public-key "${PUBLIC_KEY}" ${ships}
          ${YESHELLO_DEB_EXECUTABLES} --existing "${EXISTING}" --out "${tree}/made" --key "${KEY}"
          --epoch "${EPOCH}" --valid-days "${DAYS}")
file(RENAME "${tree}/made" "${checkout}/${OUT}")
file(REMOVE_RECURSE "${tree}")
