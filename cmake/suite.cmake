# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# The Debian suite that the tests, the releases and their verification run
# in: a throwaway root of it (cmake/root.cmake), whose compilers, libraries
# and tools are what the release is built with and records. Everything that
# depends on the Debian release is read from that root, not written down.
set(YESHELLO_SUITE trixie)

# The Debian releases people start from: CI (.ci/run) proves README's two
# commands on a fresh machine of each.
set(YESHELLO_CI_SUITES bookworm trixie)
