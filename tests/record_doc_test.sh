#!/usr/bin/env bash
# The queries of docs/record.md, run as they stand there on the record
# that record_tests makes for them (RecordDoc): each must succeed and
# print what the page shows after it, the indented block that follows it.
#
# Usage: record_doc_test.sh CASE RECORD_TESTS DOC
# Cases: failed edited checksum converted. Exit 77 skips, saying why.
set -uo pipefail
CASE=$1
TESTS=$2
DOC=$3
CORPUS=/nonexistent
RECIPES=$DOC
# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"
# shellcheck source=tests/recipe_lib.sh
source "$(dirname "$0")/recipe_lib.sh"

# shellcheck source=tests/skip_lib.sh
source "$(dirname "$0")/skip_lib.sh"

command -v sqlite3 > /dev/null || skip "$CASE: sqlite3 is missing (Debian: sqlite3)"

# The indented block after the marked one: what the page says it prints,
# without its indent and trailing blanks.
shown_output() {  # shown_output FILE NAME
  awk -v marker="<!-- tests/record_doc_test.sh: $2 -->" '
    $0 == marker { found = 1; next }
    !found { next }
    /^    / { if (state == 0 || state == 1) { state = 1; next } }
    /^    / && state >= 2 { state = 3; line = substr($0, 5); sub(/[ \t]+$/, "", line); print line; next }
    /^[ \t]*$/ { next }
    { if (state == 3) exit; if (state == 1) state = 2 }
  ' "$1"
}

mkdir -p "$CONVERTED"
DOCCONV_RECORD_FIXTURE=$CONVERTED "$TESTS" --gtest_filter='RecordDoc.*' > "$WORK/fixture.log" 2>&1 ||
  { fail "record_tests could not make the record: $(tail -5 "$WORK/fixture.log")"; exit 1; }
text=$(command_of "$CASE") || exit 1
run_block 30 "$text"
check "exit status" 0 "$STATUS"
check "standard error" "" "$(cat "$WORK/recipe.err")"
expected=$(shown_output "$DOC" "$CASE")
[[ -n $expected ]] || fail "docs/record.md shows no output after the '$CASE' block"
check "output" "$expected" "$(sed 's/[ \t]*$//' "$WORK/recipe.out")"
exit $((FAILURES > 0))
