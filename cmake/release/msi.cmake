# Step of cmake/release.cmake: the Windows installer, from the zip's files.
#
# wixl builds the package; msibuild adds what wixl cannot express: the PATH
# entry (appended at install, removed at uninstall) and the install location
# that Add/Remove Programs shows. wixl would make the product and package
# codes up at random and stamp the summary with the clock, so the codes are
# derived here and the clock is the epoch's.

# Never change it: Windows knows yeshello's versions as one product by it.
# (It was made new with the name: nothing under the old name was shipped.)
set(upgrade_code 0a491d84-fbd8-4b8a-b92e-6794ee4c0c85)

set(msi_work "${work}/msi")
file(REMOVE_RECURSE "${msi_work}")
file(MAKE_DIRECTORY "${msi_work}")

set(components "")
set(component_refs "")
set(files_hash "")
foreach(file IN LISTS YESHELLO_WINDOWS_FILES)
  string(MAKE_C_IDENTIFIER "${file}" id)
  string(UUID guid NAMESPACE ${upgrade_code} NAME "component ${file}" TYPE SHA1 UPPER)
  string(APPEND components
    "          <Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"yes\">\n"
    "            <File Id=\"${id}\" Source=\"${file}\" KeyPath=\"yes\"/>\n"
    "          </Component>\n")
  string(APPEND component_refs "      <ComponentRef Id=\"${id}\"/>\n")
  file(SHA256 "${windows_stage}/${file}" hash)
  string(APPEND files_hash "${hash} ${file}\n")
endforeach()
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${YESHELLO_VERSION}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${YESHELLO_VERSION}\n${files_hash}"
       TYPE SHA1 UPPER)
configure_file("${root}/packaging/yeshello.wxs.in" "${msi_work}/yeshello.wxs" @ONLY)

# The PATH entry belongs to yeshello.exe's component (its id, as made above).
string(MAKE_C_IDENTIFIER yeshello.exe exe_component)
set(msi "${msi_work}/yeshello.msi")
# faketime's absolute form stops the clock there (TZ is UTC in the release).
execute_process(COMMAND date -u -d @${epoch} "+%Y-%m-%d %H:%M:%S" OUTPUT_VARIABLE epoch_time
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(at_epoch faketime -f "${epoch_time}")
# The source paths are relative to the folder wixl runs in.
execute_process(
  COMMAND ${at_epoch} wixl -a x64 -o "${msi}" "${msi_work}/yeshello.wxs"
  WORKING_DIRECTORY "${windows_stage}" COMMAND_ERROR_IS_FATAL ANY)
foreach(query IN ITEMS
    "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    # = set at install, - removed at uninstall, * the system's; [~]; appends.
    "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', '${exe_component}')"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    # A property set from a formatted text (type 51), right after the folders
    # are resolved.
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetARPINSTALLLOCATION', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetARPINSTALLLOCATION', 1001)")
  execute_process(COMMAND ${at_epoch} msibuild "${msi}" -q "${query}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(
  COMMAND ${at_epoch} msibuild "${msi}" -s "yeshello ${YESHELLO_VERSION}" "${YESHELLO_AUTHORS}" "x64;1033"
          "{${package_code}}"
  COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE "${msi}" "${dist}/${YESHELLO_MSI}")
