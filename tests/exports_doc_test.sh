#!/usr/bin/env bash
# The examples of docs/exports.md and the manual page's --premis example,
# run as they stand there on the record that premis_tests makes for them
# (PremisDoc), the programs found on the PATH as installed: each must
# succeed, say nothing on standard error but what it is for, and write or
# print what the page shows after it.
#
# Usage: exports_doc_test.sh CASE DOCCONV_TREE PREMIS_TESTS SOURCE_DIR SCHEMA
# Cases: premis agent validate json failures line manual. Exit 77 skips,
# saying why.
set -uo pipefail
CASE=$1
TREE=$(realpath -- "$2")
TESTS=$(realpath -- "$3")
SOURCE=$(realpath -- "$4")
SCHEMA=$(realpath -m -- "$5")
CORPUS=/nonexistent
DOC=$SOURCE/docs/exports.md
MANUAL_TREE=$SOURCE/tools/docconv-tree.1
# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"
# shellcheck source=tests/recipe_lib.sh
source "$(dirname "$0")/recipe_lib.sh"

# The indented block after the marker line MARKER of the page: what the
# page says a command writes or prints, without its indent.
shown() {  # shown MARKER
  MARKER=$1 awk '
    $0 == ENVIRON["MARKER"] { found = 1; next }
    !found { next }
    /^    / { started = 1; line = substr($0, 5); sub(/[ \t]+$/, "", line); print line; next }
    /^[ \t]*$/ { next }
    { if (started) exit }
  ' "$DOC"
}
shown_by() {  # shown_by WHAT: the block after '<!-- not run: what WHAT, ... -->'
  shown "<!-- not run: what $1, which tests/exports_doc_test.sh compares -->"
}

# Runs block NAME of PAGE as written, on the test's record, in a home of
# its own; it must exit 0. STATUS, $WORK/recipe.out and .err as run_block
# leaves them.
run_page_block() {  # run_page_block PAGE NAME
  local text
  # shellcheck disable=SC2088  # the page's own text, swapped for the test's folder
  text=$(recipe_command "$1" exports_doc_test.sh "$2" /srv/converted "$CONVERTED" \
    '~/converted' "$CONVERTED" premis-v3.xsd "$SCHEMA") || exit 1
  run_block 30 "$text"
  check "$2: exit status" 0 "$STATUS"
}

need() {  # need PROGRAM PACKAGE
  command -v "$1" > /dev/null || skip "$CASE: $1 is missing (Debian: $2)"
}

BIN=$WORK/bin
mkdir -p "$BIN" "$WORK/home" "$CONVERTED"
ln -s "$TREE" "$BIN/docconv-tree"
export PATH="$BIN:$PATH" HOME=$WORK/home
cd "$WORK/home" || exit 1
DOCCONV_PREMIS_FIXTURE=$CONVERTED "$TESTS" --gtest_filter='PremisDoc.*' > "$WORK/fixture.log" 2>&1 ||
  { fail "premis_tests could not make the record: $(tail -5 "$WORK/fixture.log")"; exit 1; }
DOCUMENT=$(shown_by "the premis example above writes")
[[ -n $DOCUMENT ]] || fail "docs/exports.md shows no document after the premis example"

case $CASE in
  premis | manual)
    page=$DOC
    [[ $CASE == manual ]] && page=$MANUAL_TREE
    run_page_block "$page" "$CASE"
    check "$CASE: standard error" "" "$(cat "$WORK/recipe.err")"
    check "$CASE: premis.xml" "$DOCUMENT" "$(sed 's/[ \t]*$//' premis.xml)"
    ;;
  agent)
    run_page_block "$DOC" agent
    check "agent: standard error" "" "$(cat "$WORK/recipe.err")"
    grep -qF '<agentName>Stadtarchiv Musterstadt</agentName>' premis.xml ||
      fail "agent: no agent of that name in premis.xml"
    ;;
  validate)
    need xmllint libxml2-utils
    [[ -f $SCHEMA ]] || skip "validate: no PREMIS 3.0 schema at $SCHEMA (none ships with docconv)"
    printf '%s\n' "$DOCUMENT" > premis.xml
    run_page_block "$DOC" validate
    check "validate: what xmllint says" "premis.xml validates" "$(cat "$WORK/recipe.err")"
    ;;
  json)
    need python3 python3
    run_page_block "$DOC" json
    check "json: standard error" "" "$(cat "$WORK/recipe.err")"
    # Each line JSON, and an event of the document each, in its order.
    lines=0
    while IFS= read -r line; do
      lines=$((lines + 1))
      python3 -m json.tool <<< "$line" > /dev/null || fail "json: line $lines is no JSON: $line"
    done < premis.jsonl
    check "json: its events" "$(grep -c '<event>' <<< "$DOCUMENT")" "$lines"
    ;;
  failures | line)
    need python3 python3
    run_page_block "$DOC" "$CASE"
    check "$CASE: standard error" "" "$(cat "$WORK/recipe.err")"
    what="the script above prints"
    [[ $CASE == line ]] && what="the command above prints"
    expected=$(shown_by "$what")
    [[ -n $expected ]] || fail "docs/exports.md shows nothing after the $CASE example"
    check "$CASE: what it prints" "$expected" "$(sed 's/[ \t]*$//' "$WORK/recipe.out")"
    ;;
  *)
    fail "no case $CASE"
    ;;
esac
exit $((FAILURES > 0))
