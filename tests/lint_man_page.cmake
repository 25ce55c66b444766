# Runs a man page linter and fails on any output or a non-zero status.
execute_process(COMMAND ${LINT} ${ARGS} ${PAGE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "${LINT} complains about ${PAGE} (status ${status}):\n${out}${err}")
endif()
