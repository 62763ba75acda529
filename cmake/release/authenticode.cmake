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
#   release_authenticode(FILE <file> NAME <name> [SIGNER <socket>] [SIGNATURES <folder>])
#       in the build, which holds no key: signs <file> through the signer
#       (signer.py), or attaches <name>.sig from SIGNATURES
set(release_authenticode_settings "FILE;NAME;EPOCH;CERT;KEY;TIMESTAMP;SIGNER;SIGNATURES")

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
      "signature made then is not valid.")
  endif()
  if(NOT arg_TIMESTAMP AND NOT arg_QUIET)
    message(WARNING "No time-stamping authority (YESHELLO_AUTHENTICODE_TIMESTAMP_URL): the "
      "Authenticode signatures will die with the certificate, on ${until}, and Windows will "
      "then take the files for unsigned.")
  endif()
endfunction()

function(release_authenticode)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "${release_authenticode_settings}" "")
  if(arg_SIGNER)
    execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/signer.py" sign
                            --socket "${arg_SIGNER}" --name "${arg_NAME}" --file "${arg_FILE}"
      COMMAND_ERROR_IS_FATAL ANY)
    return()
  endif()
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
