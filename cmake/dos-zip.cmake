# Lays out the files of DOCCONV.ZIP: the manual rendered as plain ASCII and
# every text file with CR LF line ends.
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
file(COPY ${COM} DESTINATION ${OUT_DIR})
execute_process(COMMAND ${GROFF} -t -man -Tascii -rLL=72n -P-c -P-b -P-u ${SOURCE_DIR}/docs/docconv.1
  OUTPUT_VARIABLE manual RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render the manual")
endif()
file(READ ${SOURCE_DIR}/docs/README.TXT readme)
foreach(name manual readme)
  string(REPLACE "\r\n" "\n" ${name} "${${name}}")
  string(REPLACE "\n" "\r\n" ${name} "${${name}}")
endforeach()
file(WRITE ${OUT_DIR}/DOCCONV.TXT "${manual}")
file(WRITE ${OUT_DIR}/README.TXT "${readme}")
