# Step of cmake/release.cmake: Authenticode signatures for yeshello.exe and the
# MSI, when the maintainers give a certificate, with the signing time set to
# the epoch so that the same key signs the same bytes each time.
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
