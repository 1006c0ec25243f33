# Pipes PROBE_INPUT through the url-probe executable PROBE and compares its output with
# PROBE_EXPECTED, line by line.
execute_process(COMMAND ${PROBE} INPUT_FILE ${PROBE_INPUT} OUTPUT_VARIABLE actual
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "url-probe exited with ${rc}")
endif()
file(READ ${PROBE_EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "url-probe output differs.\n--- expected\n${expected}--- actual\n${actual}")
endif()
