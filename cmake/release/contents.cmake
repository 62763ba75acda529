# What a release of version HELLO_VERSION holds: the one place that says it.
# The release makes exactly this, and cmake/release-check.cmake and
# cmake/verify-release.cmake require exactly this.

# The archives: one folder each, holding these files. The install rules in
# CMakeLists.txt put the program files in place and the release adds the
# notices; it stops if the two give anything else.
set(HELLO_LINUX_FOLDER "hello-${HELLO_VERSION}-linux-x86_64")
set(HELLO_LINUX_FILES bin/hello share/man/man1/hello.1 README.md LICENSE THIRD-PARTY-NOTICES)
set(HELLO_WINDOWS_FOLDER "hello-${HELLO_VERSION}-win64")
set(HELLO_WINDOWS_FILES hello.exe README.md LICENSE THIRD-PARTY-NOTICES.txt)

# The Debian package, from the tarball's binary and manual page.
set(HELLO_DEB "hello_${HELLO_VERSION}-1_amd64.deb")
set(HELLO_DEB_FILES
  usr/bin/hello
  usr/share/doc/hello/README.md
  usr/share/doc/hello/THIRD-PARTY-NOTICES.gz
  usr/share/doc/hello/changelog.Debian.gz
  usr/share/doc/hello/copyright
  usr/share/lintian/overrides/hello
  usr/share/man/man1/hello.1.gz)

# The Windows installer holds the zip's files, in Program Files\hello.
set(HELLO_MSI "hello-${HELLO_VERSION}-win64.msi")

set(HELLO_SBOM "hello-${HELLO_VERSION}.cdx.json")
set(HELLO_BUILDINFO "hello-${HELLO_VERSION}.buildinfo")

# Every file in dist/, SHA256SUMS last: it lists the others. A signed release
# adds SHA256SUMS.minisig.
set(HELLO_DIST_FILES
  "${HELLO_LINUX_FOLDER}.tar.gz" "${HELLO_WINDOWS_FOLDER}.zip" "${HELLO_DEB}" "${HELLO_MSI}"
  "${HELLO_SBOM}" "${HELLO_BUILDINFO}" SHA256SUMS)
