# shellcheck shell=bash
# How a test script skips: one line, "SKIPPED: " and the reason, which
# CTest matches (SKIP_REGULAR_EXPRESSION, cmake/ScriptTests.cmake) and
# keeps in its log, then exit status 77. An exit 77 without that line fails
# the test, so no skip goes without its reason. Print the line only here,
# just before the exit: CTest takes any output holding it for a skip.
skip() {  # skip REASON...
  echo "SKIPPED: $*"
  exit 77
}
