# docconv_script_tests(PREFIX SCRIPT TIMEOUT CASES CASE... [ARGS ARG...])
#
# The end-to-end tests of a script in tests/: a CTest case PREFIX_CASE for
# each CASE, running `bash tests/SCRIPT CASE ARG...` for at most TIMEOUT
# seconds.
#
# A script skips by printing "SKIPPED: " and its reason on a line of its
# own and exiting with 77 (tests/skip_lib.sh). CTest takes that line for a
# skip; an exit status of 77 without it is a failure, so that every skip
# says why. The reasons are listed as docs/testing.md says.
set(DOCCONV_SKIP_LINE "(^|\n)SKIPPED: ")

# docconv_script_test_properties(TEST TIMEOUT): a script test's skip line
# and time limit, for a script test added by hand.
function(docconv_script_test_properties test timeout)
  set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "${DOCCONV_SKIP_LINE}"
                                          TIMEOUT ${timeout})
endfunction()

function(docconv_script_tests prefix script timeout)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "CASES;ARGS")
  foreach(case IN LISTS arg_CASES)
    add_test(NAME ${prefix}_${case}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/${script} ${case} ${arg_ARGS})
    docconv_script_test_properties(${prefix}_${case} ${timeout})
  endforeach()
endfunction()
