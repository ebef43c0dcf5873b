# docconv_script_tests(PREFIX SCRIPT TIMEOUT CASES CASE... [ARGS ARG...])
#
# The end-to-end tests of a script in tests/: a CTest case PREFIX_CASE for
# each CASE, running `bash tests/SCRIPT CASE ARG...` for at most TIMEOUT
# seconds. Exit status 77 is a skip, which the script explains.
function(docconv_script_tests prefix script timeout)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "CASES;ARGS")
  foreach(case IN LISTS arg_CASES)
    add_test(NAME ${prefix}_${case}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/${script} ${case} ${arg_ARGS})
    set_tests_properties(${prefix}_${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${timeout})
  endforeach()
endfunction()
