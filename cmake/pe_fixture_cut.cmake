# cmake -DIN=<file> -DOUT=<file> -DKEEP=<n|INSIDE_VERSION> -P pe_fixture_cut.cmake
# Copies the first KEEP bytes of IN to OUT. INSIDE_VERSION cuts the file in
# the middle of the fixed file information of its version resource (8 bytes
# after its signature).
if(KEEP STREQUAL "INSIDE_VERSION")
  file(READ ${IN} hex HEX)
  string(FIND "${hex}" "bd04effe" at)
  math(EXPR odd "${at} % 2")
  if(at LESS 0 OR odd)
    message(FATAL_ERROR "no version signature in ${IN}")
  endif()
  math(EXPR keep "${at} / 2 + 8")
else()
  set(keep ${KEEP})
endif()
execute_process(COMMAND head -c ${keep} INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot cut ${IN}")
endif()
