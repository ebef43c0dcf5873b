# The sample workflow: builds the programs, converts the shipped sample
# both ways (the target convention and readable text) and says where
# everything is.
set(SAMPLE_DIR ${PROJECT_BINARY_DIR}/sample)
file(MAKE_DIRECTORY ${SAMPLE_DIR})
set(sample_programs docconv docconv-tree)
set(sample_com_line "DOCCONV.COM   not built here (the configure output says why)")
if(TARGET docconv_com)
  list(APPEND sample_programs docconv_com)
  set(sample_com_line "DOCCONV.COM   ${PROJECT_BINARY_DIR}/DOCCONV.COM")
endif()
add_custom_target(convert-sample
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/SAMPLE.DOC ${SAMPLE_DIR}/SAMPLE.DOC
  COMMAND $<TARGET_FILE:docconv> SAMPLE.DOC SAMPLE.TXT
  COMMAND $<TARGET_FILE:docconv-tree> --force --to text SAMPLE.DOC SAMPLE.DOC.txt
  COMMAND ${CMAKE_COMMAND} -E echo ""
  COMMAND ${CMAKE_COMMAND} -E echo "The sample ${SAMPLE_DIR}/SAMPLE.DOC, converted into"
  COMMAND ${CMAKE_COMMAND} -E echo "  ${SAMPLE_DIR}/SAMPLE.TXT       the target convention"
  COMMAND ${CMAKE_COMMAND} -E echo "  ${SAMPLE_DIR}/SAMPLE.DOC.txt   readable text"
  COMMAND ${CMAKE_COMMAND} -E echo "The programs:"
  COMMAND ${CMAKE_COMMAND} -E echo "  docconv       $<TARGET_FILE:docconv>"
  COMMAND ${CMAKE_COMMAND} -E echo "  docconv-tree  $<TARGET_FILE:docconv-tree>"
  COMMAND ${CMAKE_COMMAND} -E echo "  ${sample_com_line}"
  WORKING_DIRECTORY ${SAMPLE_DIR}
  DEPENDS ${sample_programs}
  VERBATIM)
