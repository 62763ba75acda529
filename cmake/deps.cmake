# Installs the Debian packages that the tests (or, with -D FOR=bench, the
# benchmark; with -D FOR=release, the release) need, only those that are
# missing:
#   cmake [-D FOR=bench|release] -P cmake/deps.cmake
cmake_minimum_required(VERSION 3.25)

set(release_packages cmake g++ g++-mingw-w64-x86-64 git tar gzip zip)
if(NOT "$ENV{HELLO_MINISIGN_KEY}" STREQUAL "")
  list(APPEND release_packages minisign)
endif()

if(FOR STREQUAL "bench")
  set(packages cmake g++ gcc python3 valgrind hyperfine time)
elseif(FOR STREQUAL "release")
  set(packages ${release_packages})
else()
  # The tests build and check the release too, and sign it with a throwaway key.
  set(packages
    ${release_packages} minisign python3 strace wine wine64
    clang-format clang-tidy cppcheck valgrind
    clang lld llvm ninja-build mandoc)
endif()

set(missing "")
foreach(package IN LISTS packages)
  execute_process(
    COMMAND dpkg-query -W -f=\${db:Status-Abbrev} ${package}
    OUTPUT_VARIABLE status ERROR_QUIET)
  if(NOT status MATCHES "^ii")
    list(APPEND missing ${package})
  endif()
endforeach()

if(NOT missing)
  return()
endif()
list(JOIN missing " " missing_text)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message(FATAL_ERROR "Missing packages: ${missing_text}\n"
    "Install them as root: apt-get install ${missing_text}")
endif()
message(STATUS "Installing ${missing_text}")
execute_process(COMMAND apt-get update -qq COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive
          apt-get install -y -qq ${missing}
  COMMAND_ERROR_IS_FATAL ANY)
