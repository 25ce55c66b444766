# Runs a man page linter (LINT: the command as a list) on PAGE and fails on
# any output or a non-zero status.
execute_process(COMMAND ${LINT} ${PAGE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  string(REPLACE ";" " " command "${LINT}")
  message(FATAL_ERROR "${command} complains about ${PAGE} (status ${status}):\n${out}${err}")
endif()
