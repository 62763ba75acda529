# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Step of cmake/release.cmake: the Windows installer, from the zip's files.
#
#   release_msi(FACTS <facts.json> STAGE <folder> WORK <folder> OUT <file>)
#
# or, for the tests, the same with -D <NAME>=<value>:
#   cmake -D FACTS=... -D STAGE=... ... -P cmake/release/msi.cmake
#
# wixl builds the package; msibuild adds what wixl cannot express (the PATH
# entry, the install folder kept and shown, same-version upgrades, the exe's
# version), with codes derived here, not wixl's random ones (HACKING, Releases).
cmake_minimum_required(VERSION 3.25...3.31)
set(msi_template "${CMAKE_CURRENT_LIST_DIR}/../../packaging/yeshello.wxs.in")
include("${CMAKE_CURRENT_LIST_DIR}/facts.cmake")

# Never change it: Windows knows yeshello as one product by it, and every
# other code is derived from it.
set(yeshello_code 0a491d84-fbd8-4b8a-b92e-6794ee4c0c85)

# Runs one SQL query on the MSI that release_msi is making, with the clock
# at the epoch.
function(msi_query query)
  execute_process(COMMAND ${at_epoch} msibuild "${msi}" -q "${query}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed)
    message(FATAL_ERROR "msibuild cannot run on ${msi}: ${query}\n${said}")
  endif()
endfunction()

# Text as an XML attribute's value holds it.
function(xml_escape out text)
  foreach(pair IN ITEMS "&=&amp;" "<=&lt;" ">=&gt;" "\"=&quot;" "'=&apos;")
    string(REGEX MATCH "^(.)=(.*)$" _ "${pair}")
    string(REPLACE "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" text "${text}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A long name's 8.3 name (ICE03), unique among <taken>; empty for an 8.3 one.
function(msi_short_name out name taken)
  set(${out} "" PARENT_SCOPE)
  # What a short name may hold.
  set(chars "A-Za-z0-9_^$~!#%&{}@'()-")
  set(char "[${chars}]")
  if(name MATCHES "^${char}${char}?${char}?${char}?${char}?${char}?${char}?${char}?([.]${char}${char}?${char}?)?$")
    return()
  endif()
  string(REGEX MATCH "^(.*)[.]([^.]*)$" _ "${name}")
  set(stem "${name}")
  set(ext "")
  if(CMAKE_MATCH_0)
    set(stem "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "[^${chars}]" "" ext "${CMAKE_MATCH_2}")
    string(SUBSTRING "${ext}" 0 3 ext)
    string(TOUPPER ".${ext}" ext)
  endif()
  string(REGEX REPLACE "[^${chars}]" "" stem "${stem}")
  string(SUBSTRING "${stem}" 0 6 stem)
  string(TOUPPER "${stem}" stem)
  foreach(number RANGE 1 9)
    if(NOT "${stem}~${number}${ext}" IN_LIST taken)
      set(${out} "${stem}~${number}${ext}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No short name is left for ${name}")
endfunction()

# The package's source: a component a file, the codes, the properties.
macro(msi_wxs)
  # A component's code follows from the publisher's upgrade code and its
  # file's name: the same in every version of one publisher's product, and
  # another publisher's file is another component (Windows Installer's
  # component rules), whose product the launch condition refuses while
  # this one is installed.
  get_filename_component(stage "${arg_STAGE}" ABSOLUTE)
  file(GLOB files RELATIVE "${stage}" "${stage}/*")
  if(NOT files)
    message(FATAL_ERROR "${stage} holds nothing to install")
  endif()
  list(SORT files)
  # Which publisher's product it is, where the registry says so.
  string(TOUPPER "${upgrade_code}" product_upgrade_code)
  xml_escape(xml_publisher "${publisher}")
  set(components "")
  set(component_refs "")
  set(trial_conditions "")
  set(files_hash "")
  foreach(file IN LISTS files)
    string(MAKE_C_IDENTIFIER "${file}" id)
    string(UUID guid NAMESPACE ${upgrade_code} NAME "component ${file}" TYPE SHA1 UPPER)
    string(APPEND components
      "          <Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"yes\">\n"
      "            <File Id=\"${id}\" Source=\"${file}\" KeyPath=\"yes\"/>\n")
    if(file STREQUAL "yeshello.exe")
      string(APPEND components
        "            <RegistryValue Root=\"HKLM\" Key=\"Software\\yeshello\" Name=\"InstallDir\" Type=\"string\" Value=\"[INSTALLDIR]\"/>\n"
        "            <RegistryValue Root=\"HKLM\" Key=\"Software\\yeshello\" Name=\"Publisher\" Type=\"string\" Value=\"${product_upgrade_code}\"/>\n"
        "            <RegistryValue Root=\"HKLM\" Key=\"Software\\yeshello\" Name=\"PublisherName\" Type=\"string\" Value=\"${xml_publisher}\"/>\n")
    endif()
    string(APPEND components "          </Component>\n")
    string(APPEND component_refs "      <ComponentRef Id=\"${id}\"/>\n")
    file(SHA256 "${stage}/${file}" hash)
    string(APPEND files_hash "${hash} ${file}\n")
  endforeach()
  # Other files or publisher's values are another product, even at the same
  # version, so a rebuilt or signed package replaces the one installed.
  string(UUID product_code NAMESPACE ${upgrade_code}
         NAME "product ${YESHELLO_RELEASE_VERSION}\n${YESHELLO_MAINTAINER}\n${YESHELLO_URL}\n${files_hash}" TYPE SHA1 UPPER)
  set(title "yeshello ${YESHELLO_RELEASE_VERSION}")
  if(YESHELLO_RELEASE_VERSION STREQUAL YESHELLO_VERSION)
    set(product_name yeshello)
  else()
    set(product_name "yeshello ${YESHELLO_RELEASE_VERSION} (trial build)")
  endif()
  set(properties "ARPCONTACT=${YESHELLO_MAINTAINER}")
  if(YESHELLO_URL)
    list(APPEND properties "ARPURLINFOABOUT=${YESHELLO_URL}" "ARPHELPLINK=${YESHELLO_URL}")
  endif()
  set(more_properties "")
  foreach(property IN LISTS properties)
    string(REGEX MATCH "^([A-Z]+)=(.*)$" _ "${property}")
    xml_escape(value "${CMAKE_MATCH_2}")
    string(APPEND more_properties "    <Property Id=\"${CMAKE_MATCH_1}\" Value=\"${value}\"/>\n")
  endforeach()
  # A trial and a published package of its version refuse each other,
  # saying why (the trial is found in the registry).
  if(YESHELLO_RELEASE_VERSION STREQUAL YESHELLO_VERSION)
    string(APPEND trial_conditions
      "    <Condition Message=\"A trial build of yeshello ([INSTALLED_TRIAL]) is installed: uninstall it "
      "first.\">Installed OR NOT INSTALLED_TRIAL</Condition>\n")
  else()
    string(UUID guid NAMESPACE ${upgrade_code} NAME "component trial" TYPE SHA1 UPPER)
    string(APPEND components
      "          <Component Id=\"Trial\" Guid=\"${guid}\" Win64=\"yes\">\n"
      "            <RegistryValue Root=\"HKLM\" Key=\"Software\\yeshello\" Name=\"Trial\" Type=\"string\" Value=\"${YESHELLO_RELEASE_VERSION}\" KeyPath=\"yes\"/>\n"
      "          </Component>\n")
    string(APPEND component_refs "      <ComponentRef Id=\"Trial\"/>\n")
    string(APPEND trial_conditions
      "    <Condition Message=\"yeshello ${YESHELLO_VERSION} is installed, and this trial build "
      "(${YESHELLO_RELEASE_VERSION}) would replace it: uninstall it first.\">Installed OR NOT "
      "PUBLISHED_INSTALLED OR INSTALLED_TRIAL</Condition>\n")
  endif()
  set(version "${YESHELLO_VERSION}")
  foreach(name IN ITEMS product_name title publisher)
    xml_escape(xml_${name} "${${name}}")
  endforeach()
  xml_escape(xml_description "${YESHELLO_DESCRIPTION}")
  configure_file("${msi_template}" "${arg_WORK}/yeshello.wxs" @ONLY)
endmacro()

# wixl's package, and what wixl cannot express, added to its tables.
macro(msi_tables)
  set(msi "${arg_WORK}/yeshello.msi")
  # faketime's absolute form stops the clock there.
  execute_process(COMMAND date -u -d @${YESHELLO_EPOCH} "+%Y-%m-%d %H:%M:%S" OUTPUT_VARIABLE epoch_time
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(at_epoch env TZ=UTC faketime -f "${epoch_time}")
  # The source paths are relative to the folder wixl runs in.
  execute_process(
    COMMAND ${at_epoch} wixl -a x64 -o "${msi}" "${arg_WORK}/yeshello.wxs"
    WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
  # The tables' text is Windows-1252, and says so: code page 0 is ASCII only.
  file(WRITE "${arg_WORK}/_ForceCodepage.idt" "\r\n\r\n1252\t_ForceCodepage\r\n")
  execute_process(COMMAND ${at_epoch} msibuild "${msi}" -i "${arg_WORK}/_ForceCodepage.idt"
    COMMAND_ERROR_IS_FATAL ANY)
  string(MAKE_C_IDENTIFIER yeshello.exe exe)
  string(TOUPPER "${upgrade_code}" upgrade_code_upper)
  # wixl 0.106 makes the Environment table itself; older ones do not.
  execute_process(COMMAND msiinfo tables "${msi}" OUTPUT_VARIABLE tables COMMAND_ERROR_IS_FATAL ANY)
  if(NOT tables MATCHES "(^|\n)Environment\n")
    msi_query(
      "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)")
  endif()
  # = set at install, - removed at uninstall, * the system's; [~]; appends.
  msi_query("INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', '${exe}')")
  msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)")
  msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)")
  # Properties set from a formatted text (type 51). Add/Remove Programs'
  # location, once the folders are resolved.
  msi_query("INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetARPINSTALLLOCATION', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')")
  msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetARPINSTALLLOCATION', 1001)")
  # A folder chosen at install is kept in the registry for repair, uninstall
  # and upgrade; one given on the command line wins over it.
  msi_query("INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SaveGivenInstallDir', 51, 'GIVEN_INSTALLDIR', '[INSTALLDIR]')")
  msi_query("INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('RestoreGivenInstallDir', 51, 'INSTALLDIR', '[GIVEN_INSTALLDIR]')")
  foreach(sequence IN ITEMS InstallExecuteSequence InstallUISequence)
    msi_query("INSERT INTO `${sequence}` (`Action`, `Condition`, `Sequence`) VALUES ('SaveGivenInstallDir', 'INSTALLDIR', 49)")
    msi_query("INSERT INTO `${sequence}` (`Action`, `Condition`, `Sequence`) VALUES ('RestoreGivenInstallDir', 'GIVEN_INSTALLDIR', 51)")
  endforeach()
  set(secure WIX_DOWNGRADE_DETECTED WIX_UPGRADE_DETECTED INSTALLDIR GIVEN_INSTALLDIR)
  if(NOT YESHELLO_RELEASE_VERSION STREQUAL YESHELLO_VERSION)
    # Only detects (2), this very version (256, 512 inclusive).
    msi_query("INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{${upgrade_code_upper}}', '${YESHELLO_VERSION}', '${YESHELLO_VERSION}', 770, 'PUBLISHED_INSTALLED')")
    list(APPEND secure PUBLISHED_INSTALLED)
  endif()
  list(JOIN secure ";" secure)
  msi_query("UPDATE `Property` SET `Value` = '${secure}' WHERE `Property` = 'SecureCustomProperties'")
  # The same version upgrades too, so a rebuilt package replaces the one
  # installed: ICE61 waived (HACKING). Attributes is in the key: a new row.
  msi_query("DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
  msi_query("INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{${upgrade_code_upper}}', '${YESHELLO_VERSION}', 513, 'WIX_UPGRADE_DETECTED')")
  # wixl gives no short names (nor takes them).
  set(taken ${files})
  string(TOUPPER "${taken}" taken)
  foreach(file IN LISTS files)
    msi_short_name(short "${file}" "${taken}")
    if(short)
      list(APPEND taken "${short}")
      string(MAKE_C_IDENTIFIER "${file}" id)
      msi_query("UPDATE `File` SET `FileName` = '${short}|${file}' WHERE `File` = '${id}'")
    endif()
  endforeach()
  # wixl leaves the program's version and language out of the File table,
  # and hashes it, as Windows Installer hashes only files without a version.
  msi_query("UPDATE `File` SET `Version` = '${YESHELLO_VERSION}.0', `Language` = '1033' WHERE `File` = '${exe}'")
  msi_query("DELETE FROM `MsiFileHash` WHERE `File_` = '${exe}'")
  # Every GUID upper case, as Windows Installer writes them.
  msi_query("UPDATE `Property` SET `Value` = '{${upgrade_code_upper}}' WHERE `Property` = 'UpgradeCode'")
endmacro()

# The summary: its author, and the package code that names the database.
macro(msi_summary)
  # libmsi writes the summary as UTF-8 whatever its code page: it stays ASCII.
  set(author "${YESHELLO_AUTHORS}")
  if(YESHELLO_PUBLISHED)
    execute_process(COMMAND /usr/bin/python3 -c
      "import sys, unicodedata as u; print(''.join(c for c in u.normalize('NFKD', sys.argv[1]) if not u.combining(c)).encode('ascii', 'replace').decode())"
      "${publisher}" OUTPUT_VARIABLE author OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  # The package code follows from the database's bytes made with a code of
  # zeros: the same database, the same code.
  foreach(pass IN ITEMS zeros final)
    if(pass STREQUAL "zeros")
      set(package_code 00000000-0000-0000-0000-000000000000)
    else()
      file(SHA256 "${msi}" database)
      string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${database}" TYPE SHA1 UPPER)
    endif()
    execute_process(
      COMMAND ${at_epoch} msibuild "${msi}" -s "${title}" "${author}" "x64;1033"
              "{${package_code}}"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endmacro()

function(release_msi)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FACTS;STAGE;WORK;OUT" "")
  release_read_facts("${arg_FACTS}")
  file(REMOVE_RECURSE "${arg_WORK}")
  file(MAKE_DIRECTORY "${arg_WORK}")
  if(NOT YESHELLO_MAINTAINER MATCHES "^(.+) <[^<>]+>$")
    message(FATAL_ERROR "release_msi needs the maintainer as 'Name <address>', not '${YESHELLO_MAINTAINER}'")
  endif()
  set(publisher "${CMAKE_MATCH_1}")
  # Two publishers' packages are two products: one does not upgrade the
  # other, and their winget manifests do not claim one code.
  set(upgrade_code ${yeshello_code})
  if(YESHELLO_PUBLISHED)
    string(UUID upgrade_code NAMESPACE ${yeshello_code} NAME "upgrade ${publisher}" TYPE SHA1)
  endif()

  msi_wxs()
  msi_tables()
  msi_summary()
  file(COPY_FILE "${msi}" "${arg_OUT}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  release_msi(FACTS "${FACTS}" STAGE "${STAGE}" WORK "${WORK}" OUT "${OUT}")
endif()
