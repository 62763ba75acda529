# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Step of the release: Authenticode signatures for yeshello.exe and the MSI,
# signed at the epoch, so the same key signs the same bytes, and time-stamped,
# so they outlive the certificate; or a published release's own, attached.
#
#   release_authenticode_check(EPOCH <seconds> CERT <PEM chain> KEY <PEM key> [TIMESTAMP <url>]
#                              [QUIET])
#       before anything is built: the settings go together, and the epoch
#       lies within the certificate's validity; QUIET: no warning
#   release_authenticode_sign(FROM <file> [MEMBER <name in the zip FROM>] NAME <name>
#                             EPOCH <seconds> CERT <PEM chain> KEY <PEM key> [TIMESTAMP <url>]
#                             SIGNATURES <folder>)
#       outside the build: signs what the build made, read as data, once it
#       is what NAME must be, in a sandbox that holds the key; writes
#       <name>.sig and the signed file, <name>, into SIGNATURES
#   release_authenticode_shipped(DIST <folder> ZIP <zip> MEMBER <name> MSI <msi> SIGNATURES <folder>)
#       the release ships the files as they were signed
#   release_authenticode(FILE <file> NAME <name> [SIGNATURES <folder>])
#       in the build, which holds no key: attaches <name>.sig from SIGNATURES
set(release_authenticode_settings "FILE;NAME;EPOCH;CERT;KEY;TIMESTAMP;SIGNATURES;FROM;MEMBER")

function(release_authenticode_check)
  cmake_parse_arguments(PARSE_ARGV 0 arg "QUIET" "${release_authenticode_settings}" "")
  if((arg_CERT OR arg_KEY) AND NOT (arg_CERT AND arg_KEY))
    message(FATAL_ERROR "Set both YESHELLO_AUTHENTICODE_CERT and YESHELLO_AUTHENTICODE_KEY, or neither.")
  endif()
  if(NOT arg_CERT)
    return()
  endif()
  # A signature made outside the certificate's validity is not valid at all.
  set(dates "")
  foreach(end IN ITEMS startdate enddate)
    execute_process(COMMAND openssl x509 -in "${arg_CERT}" -noout -${end}
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    string(REGEX REPLACE "^[^=]*=" "" date "${date}")
    execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE seconds
      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed_date)
    if(failed OR failed_date)
      message(FATAL_ERROR "YESHELLO_AUTHENTICODE_CERT (${arg_CERT}) is not a PEM certificate")
    endif()
    list(APPEND dates "${date}" ${seconds})
  endforeach()
  list(POP_FRONT dates from from_seconds until until_seconds)
  if(arg_EPOCH LESS from_seconds OR arg_EPOCH GREATER until_seconds)
    execute_process(COMMAND date -u -d @${arg_EPOCH} "+%b %e %H:%M:%S %Y GMT"
      OUTPUT_VARIABLE signing_time OUTPUT_STRIP_TRAILING_WHITESPACE)
    message(FATAL_ERROR "The signing time, SOURCE_DATE_EPOCH=${arg_EPOCH} (${signing_time}), lies "
      "outside the validity of YESHELLO_AUTHENTICODE_CERT, from ${from} until ${until}: a "
      "signature made then is not valid. The release is signed at its commit's time: commit "
      "again once the certificate is valid (git commit --allow-empty will do), or use a "
      "certificate valid then.")
  endif()
  if(NOT arg_TIMESTAMP AND NOT arg_QUIET)
    message(WARNING "No time-stamping authority (YESHELLO_AUTHENTICODE_TIMESTAMP_URL): the "
      "Authenticode signatures will die with the certificate, on ${until}, and Windows will "
      "then take the files for unsigned.")
  endif()
endfunction()

function(release_authenticode_sign)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "${release_authenticode_settings}" "")
  set(verify_py /usr/bin/python3 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/verify.py")
  set(work "${arg_SIGNATURES}/work")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  set(unsigned "${work}/unsigned")
  if(arg_MEMBER)
    execute_process(COMMAND ${verify_py} extract --zip "${arg_FROM}" --member "${arg_MEMBER}"
                            --out "${unsigned}" COMMAND_ERROR_IS_FATAL ANY)
  else()
    file(COPY_FILE "${arg_FROM}" "${unsigned}")
  endif()
  execute_process(COMMAND ${verify_py} signable --file "${unsigned}" --name "${arg_NAME}"
    RESULT_VARIABLE refused)
  if(refused)
    message(FATAL_ERROR "The release is not made: it is not signed (above).")
  endif()
  set(stamp "")
  set(network "")
  if(arg_TIMESTAMP)
    set(stamp -ts "${arg_TIMESTAMP}")
    set(network NETWORK)
  endif()
  message(STATUS "Signing ${arg_NAME} with YESHELLO_AUTHENTICODE_KEY")
  yeshello_sandbox(TREE "${work}" READ "${arg_CERT}" "${arg_KEY}" ${network} RESULT failed
    COMMAND osslsigncode sign -certs "${arg_CERT}" -key "${arg_KEY}" -h sha256 -time "${arg_EPOCH}"
            -n yeshello ${stamp} -in "${unsigned}" -out "${work}/signed")
  if(failed)
    message(FATAL_ERROR "osslsigncode could not sign ${arg_NAME} with YESHELLO_AUTHENTICODE_CERT and "
      "YESHELLO_AUTHENTICODE_KEY (a PEM certificate chain and its unencrypted PEM key): see above.")
  endif()
  execute_process(COMMAND osslsigncode extract-signature -in "${work}/signed"
                          -out "${arg_SIGNATURES}/${arg_NAME}.sig"
    INPUT_FILE /dev/null OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${work}/signed" "${arg_SIGNATURES}/${arg_NAME}")
  file(REMOVE_RECURSE "${work}")
endfunction()

function(release_authenticode_shipped)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DIST;ZIP;MEMBER;MSI;SIGNATURES" "")
  set(shipped "${arg_SIGNATURES}/shipped.exe")
  execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/verify.py" extract
                          --zip "${arg_DIST}/${arg_ZIP}" --member "${arg_MEMBER}" --out "${shipped}"
    COMMAND_ERROR_IS_FATAL ANY)
  foreach(pair IN ITEMS "${shipped}=yeshello.exe" "${arg_DIST}/${arg_MSI}=yeshello.msi")
    string(REGEX MATCH "^(.*)=(.*)$" _ "${pair}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${CMAKE_MATCH_1}"
                            "${arg_SIGNATURES}/${CMAKE_MATCH_2}" RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "The release is not made: its ${CMAKE_MATCH_2} is not the one signed.")
    endif()
  endforeach()
  file(REMOVE "${shipped}")
endfunction()

function(release_authenticode)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "${release_authenticode_settings}" "")
  set(signature "${arg_SIGNATURES}/${arg_NAME}.sig")
  if(NOT arg_SIGNATURES OR NOT EXISTS "${signature}")
    return()  # unsigned, or that file was not signed in the release being rebuilt
  endif()
  execute_process(
    COMMAND osslsigncode attach-signature -sigin "${signature}" -in "${arg_FILE}" -out "${arg_FILE}.signed"
    INPUT_FILE /dev/null OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  # attach-signature's chain check may fail for a rebuilder: the bytes decide.
  if(NOT EXISTS "${arg_FILE}.signed")
    message(FATAL_ERROR "osslsigncode could not attach ${signature} "
      "(YESHELLO_AUTHENTICODE_SIGNATURES) to ${arg_FILE}:\n${log}")
  endif()
  execute_process(COMMAND chmod --reference "${arg_FILE}" "${arg_FILE}.signed" COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${arg_FILE}.signed" "${arg_FILE}")
endfunction()
