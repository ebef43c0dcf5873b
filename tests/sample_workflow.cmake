# The sample workflow as the README gives it: the build of convert-sample
# converts the shipped sample both ways and names every program it built.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P sample_workflow.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target convert-sample
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "convert-sample failed (${status}):\n${out}\n${err}")
endif()
foreach(line "The programs:" "  docconv       ${BUILD_DIR}/docconv" "  docconv-tree  ${BUILD_DIR}/docconv-tree"
             "${BUILD_DIR}/sample/SAMPLE.TXT       the target convention"
             "${BUILD_DIR}/sample/SAMPLE.DOC.txt   readable text")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line '${line}' in:\n${out}")
  endif()
endforeach()
if(EXISTS ${BUILD_DIR}/DOCCONV.COM)
  string(FIND "${out}" "  DOCCONV.COM   ${BUILD_DIR}/DOCCONV.COM" at)
else()
  string(FIND "${out}" "  DOCCONV.COM   not built here" at)
endif()
if(at EQUAL -1)
  message(FATAL_ERROR "DOCCONV.COM is not told as it is:\n${out}")
endif()
file(SHA256 ${BUILD_DIR}/sample/SAMPLE.TXT target)
file(SHA256 ${SOURCE_DIR}/examples/SAMPLE.TXT golden)
if(NOT target STREQUAL golden)
  message(FATAL_ERROR "the sample's target is not examples/SAMPLE.TXT")
endif()
# The sample's readable text, pinned.
file(SHA256 ${BUILD_DIR}/sample/SAMPLE.DOC.txt text)
if(NOT text STREQUAL "ccf4ec2590792b9316a6a626e86c73dbf7b7667be536583e10140f2f5460ad19")
  message(FATAL_ERROR "the sample's readable text changed: ${text}")
endif()
