# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# apt-repository's half in a root, which cmake/apt-repository.cmake makes:
# the repository made anew in OUT, in a sandbox with no network.
#   cmake -D DEB=<package> -D RECORD=<its build record> -D EXISTING=<repository> -D KEY=<secret key> -D EPOCH=<seconds>
#         -D DAYS=<days> -D OUT=<folder> -P cmake/in-root/apt-repository.cmake
cmake_minimum_required(VERSION 3.25...3.31)

get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include("${checkout}/cmake/root.cmake")
include("${checkout}/cmake/sandbox.cmake")
yeshello_require_root("the repository's packages: a repository is made with cmake -D RELEASE=<folder> -D REPOSITORY=<folder> -P cmake/apt-repository.cmake")
set(tree "${checkout}/${OUT}.work")
file(REMOVE_RECURSE "${tree}" "${checkout}/${OUT}")
file(MAKE_DIRECTORY "${tree}/home")
# The key is readable by this root's root alone, who runs the sandbox.
yeshello_sandbox(TREE "${tree}" READ "${checkout}/cmake" "${DEB}" "${RECORD}" "${EXISTING}" "${KEY}"
  COMMAND /usr/bin/python3 "${checkout}/cmake/release/apt_repository.py" make --deb "${DEB}"
          --record "${RECORD}"
          --existing "${EXISTING}" --out "${tree}/made" --key "${KEY}" --epoch "${EPOCH}"
          --valid-days "${DAYS}")
file(RENAME "${tree}/made" "${checkout}/${OUT}")
file(REMOVE_RECURSE "${tree}")
