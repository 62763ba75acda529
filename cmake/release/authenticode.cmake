# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Step of cmake/release.cmake: Authenticode signatures for yeshello.exe and the
# MSI, when the maintainers give a certificate, with the signing time set to
# the epoch so that the same key signs the same bytes each time, and a
# time stamp from the authority YESHELLO_AUTHENTICODE_TIMESTAMP_URL names (RFC
# 3161), which keeps the signatures valid after the certificate expires.
#
#   authenticode(<file> <name>)   signs <file> in place; <name> names its
#                                 signature in YESHELLO_AUTHENTICODE_SIGNATURES
set(authenticode_cert "$ENV{YESHELLO_AUTHENTICODE_CERT}")
set(authenticode_key "$ENV{YESHELLO_AUTHENTICODE_KEY}")
set(authenticode_signatures "$ENV{YESHELLO_AUTHENTICODE_SIGNATURES}")
if(authenticode_cert OR authenticode_key OR authenticode_signatures)
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
endif()
if((authenticode_cert OR authenticode_key) AND NOT (authenticode_cert AND authenticode_key))
  message(FATAL_ERROR "Set both YESHELLO_AUTHENTICODE_CERT and YESHELLO_AUTHENTICODE_KEY, or neither.")
endif()
set(authenticode_timestamp "$ENV{YESHELLO_AUTHENTICODE_TIMESTAMP_URL}")
if(authenticode_cert)
  # The signing time is the epoch, and a signature made outside the
  # certificate's validity is not valid at all: check before building.
  set(dates "")
  foreach(end IN ITEMS startdate enddate)
    execute_process(COMMAND openssl x509 -in "${authenticode_cert}" -noout -${end}
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    string(REGEX REPLACE "^[^=]*=" "" date "${date}")
    execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE seconds
      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed_date)
    if(failed OR failed_date)
      message(FATAL_ERROR "YESHELLO_AUTHENTICODE_CERT (${authenticode_cert}) is not a PEM certificate")
    endif()
    list(APPEND dates "${date}" ${seconds})
  endforeach()
  list(POP_FRONT dates from from_seconds until until_seconds)
  if(epoch LESS from_seconds OR epoch GREATER until_seconds)
    execute_process(COMMAND date -u -d @${epoch} "+%b %e %H:%M:%S %Y GMT"
      OUTPUT_VARIABLE signing_time OUTPUT_STRIP_TRAILING_WHITESPACE)
    message(FATAL_ERROR "The signing time, SOURCE_DATE_EPOCH=${epoch} (${signing_time}), lies "
      "outside the validity of YESHELLO_AUTHENTICODE_CERT, from ${from} until ${until}: a "
      "signature made then is not valid.")
  endif()
  if(NOT authenticode_timestamp)
    message(WARNING "No time-stamping authority (YESHELLO_AUTHENTICODE_TIMESTAMP_URL): the "
      "Authenticode signatures will die with the certificate, on ${until}, and Windows will "
      "then take the files for unsigned.")
  endif()
endif()

function(authenticode file name)
  if(authenticode_signatures)
    set(signature "${authenticode_signatures}/${name}.sig")
    if(NOT EXISTS "${signature}")
      return()  # that file was not signed in the release being rebuilt
    endif()
    set(how attach-signature -sigin "${signature}")
    set(blame "${signature} (YESHELLO_AUTHENTICODE_SIGNATURES)")
  elseif(authenticode_cert)
    set(how sign -certs "${authenticode_cert}" -key "${authenticode_key}" -h sha256
            -time ${epoch} -n yeshello)
    if(authenticode_timestamp)
      list(APPEND how -ts "${authenticode_timestamp}")
    endif()
    set(blame "YESHELLO_AUTHENTICODE_CERT (${authenticode_cert}) and YESHELLO_AUTHENTICODE_KEY (${authenticode_key}): a PEM certificate chain and its unencrypted PEM key")
  else()
    return()
  endif()
  execute_process(
    COMMAND "${OSSLSIGNCODE}" ${how} -in "${file}" -out "${file}.signed"
    INPUT_FILE /dev/null OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  # attach-signature then checks the certificate chain against the system's
  # roots, which a rebuilder need not trust: the file is written all the
  # same, and comparing its bytes with the release's decides.
  if(failed AND authenticode_signatures AND EXISTS "${file}.signed")
    set(failed 0)
  endif()
  if(failed)
    message(FATAL_ERROR "osslsigncode could not sign ${file} with ${blame}:\n${log}")
  endif()
  execute_process(COMMAND chmod --reference "${file}" "${file}.signed" COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${file}.signed" "${file}")
  # osslsigncode made bytes of the release: the build record names it.
  set(authenticode_tool "${OSSLSIGNCODE}" PARENT_SCOPE)
endfunction()
