# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Step of cmake/release.cmake: the Debian package, built with Debian's own
# tools from the Linux archive's folder, as the release's facts say.
#
#   release_deb(FACTS <facts.json> STAGE <folder> INVENTORY <inventory.json>
#               LICENSE <file> WORK <folder> OUT <file>)
#
# Each of the facts' deb_files comes from a file of STAGE, or, where the
# source starts with @, from what this step makes: @copyright, @changelog or
# @lintian-overrides. A path ending in .gz is gzipped from a source that
# does not.
set(release_deb_packaging "${CMAKE_CURRENT_LIST_DIR}/../../packaging/debian")
set(release_deb_inventory "${CMAKE_CURRENT_LIST_DIR}/inventory.py")
include("${CMAKE_CURRENT_LIST_DIR}/../deps.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/facts.cmake")

function(release_deb)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FACTS;STAGE;INVENTORY;LICENSE;WORK;OUT" "")
  release_read_facts("${arg_FACTS}")
  set(inventory_py /usr/bin/python3 "${release_deb_inventory}")
  set(staging "${arg_WORK}/staging")
  file(REMOVE_RECURSE "${arg_WORK}")
  file(MAKE_DIRECTORY "${arg_WORK}")

  # What this step makes.
  execute_process(
    COMMAND ${inventory_py} copyright --inventory "${arg_INVENTORY}" --facts "${arg_FACTS}"
            --binary linux --license "${arg_LICENSE}" --out "${arg_WORK}/copyright"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND date -u -R -d @${YESHELLO_EPOCH} OUTPUT_VARIABLE date
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # The fields a publisher's setting gives, <field>=<setting>, where it is given.
  set(publisher_fields "")
  foreach(pair IN ITEMS Homepage=URL)
    string(REGEX MATCH "^(.+)=(.+)$" _ "${pair}")
    if(NOT "${YESHELLO_${CMAKE_MATCH_2}}" STREQUAL "")
      string(APPEND publisher_fields "${CMAKE_MATCH_1}: ${YESHELLO_${CMAKE_MATCH_2}}\n")
    endif()
  endforeach()
  configure_file("${release_deb_packaging}/changelog.in" "${arg_WORK}/changelog" @ONLY)
  file(COPY_FILE "${release_deb_packaging}/lintian-overrides" "${arg_WORK}/lintian-overrides")

  # The files, with folders made by install -d whatever the umask: dpkg-deb
  # refuses a control folder that others cannot read.
  execute_process(COMMAND install -d -m 0755 "${staging}/DEBIAN" COMMAND_ERROR_IS_FATAL ANY)
  set(files "")
  foreach(pair IN LISTS YESHELLO_DEB_FILES)
    string(REGEX MATCH "^([^=]+)=(@?)(.+)$" _ "${pair}")
    set(path "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2)
      set(source "${arg_WORK}/${CMAKE_MATCH_3}")
    else()
      set(source "${arg_STAGE}/${CMAKE_MATCH_3}")
    endif()
    get_filename_component(folder "${staging}/${path}" DIRECTORY)
    execute_process(COMMAND install -d -m 0755 "${folder}" COMMAND_ERROR_IS_FATAL ANY)
    if(path MATCHES "\\.gz$" AND NOT source MATCHES "\\.gz$")
      # gzip -n: no name or time of its own inside.
      execute_process(COMMAND gzip -9 -n -c "${source}" OUTPUT_FILE "${staging}/${path}"
        COMMAND_ERROR_IS_FATAL ANY)
      file(CHMOD "${staging}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    elseif(path IN_LIST YESHELLO_DEB_EXECUTABLES)
      execute_process(COMMAND install -m 0755 "${source}" "${staging}/${path}" COMMAND_ERROR_IS_FATAL ANY)
    else()
      execute_process(COMMAND install -m 0644 "${source}" "${staging}/${path}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND files "${path}")
  endforeach()
  list(SORT files)

  # dpkg-gencontrol writes the control file; md5sum writes md5sums as
  # dh_md5sums would, without debhelper in the root.
  execute_process(COMMAND ${inventory_py} built-using --inventory "${arg_INVENTORY}" --binary linux
    OUTPUT_VARIABLE built_using COMMAND_ERROR_IS_FATAL ANY)
  # What the release is built with, so that the build record names it.
  yeshello_packages(build_depends release)
  list(JOIN build_depends ", " build_depends)
  configure_file("${release_deb_packaging}/control.in" "${arg_WORK}/debian/control" @ONLY)
  file(COPY_FILE "${arg_WORK}/changelog" "${arg_WORK}/debian/changelog")
  execute_process(COMMAND dpkg-gencontrol -pyeshello "-P${staging}"
    WORKING_DIRECTORY "${arg_WORK}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND md5sum -- ${files} WORKING_DIRECTORY "${staging}"
    OUTPUT_FILE "${staging}/DEBIAN/md5sums" COMMAND_ERROR_IS_FATAL ANY)

  # dpkg-deb takes member times down to SOURCE_DATE_EPOCH, but leaves older
  # ones: set them all.
  file(GLOB_RECURSE everything LIST_DIRECTORIES true "${staging}/*")
  execute_process(COMMAND touch -h -d @${YESHELLO_EPOCH} "${staging}" ${everything} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod 0644 "${staging}/DEBIAN/control" "${staging}/DEBIAN/md5sums"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND env "SOURCE_DATE_EPOCH=${YESHELLO_EPOCH}" dpkg-deb --root-owner-group -Zxz --build
            "${staging}" "${arg_OUT}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()
