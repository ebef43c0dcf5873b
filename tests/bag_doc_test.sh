#!/usr/bin/env bash
# The --bag and --search examples of docs/exports.md and of the manual
# page, run as they stand there on the example archive, the program found
# on the PATH as installed: each must succeed and print what the page
# shows after it.
#
# Usage: bag_doc_test.sh CASE DOCCONV_TREE SOURCE_DIR
# Cases: bag check edited search manual. Exit 77 skips, saying why.
set -uo pipefail
CASE=$1
TREE=$(realpath -- "$2")
SOURCE=$(realpath -- "$3")
CORPUS=/nonexistent
DOC=$SOURCE/docs/exports.md
# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"
# shellcheck source=tests/recipe_lib.sh
source "$(dirname "$0")/recipe_lib.sh"

# The indented block after the marker line MARKER of the page, without
# its indent.
shown() {  # shown MARKER
  MARKER=$1 awk '
    $0 == ENVIRON["MARKER"] { found = 1; next }
    !found { next }
    /^    / { started = 1; line = substr($0, 5); sub(/[ \t]+$/, "", line); print line; next }
    /^[ \t]*$/ { next }
    { if (started) exit }
  ' "$DOC"
}

ARCHIVE=$WORK/archive BAG=$WORK/bag READABLE=$WORK/readable
# Runs block NAME of PAGE as written, the page's folders swapped for the
# test's; it must exit with STATUS (0 unless given).
run_page_block() {  # run_page_block PAGE NAME [STATUS]
  local text
  text=$(recipe_command "$1" bag_doc_test.sh "$2" /srv/archive "$ARCHIVE" /srv/bag "$BAG" \
    /srv/readable "$READABLE") || exit 1
  run_block 30 "$text"
  check "$2: exit status" "${3:-0}" "$STATUS"
}

BIN=$WORK/bin
mkdir -p "$BIN" "$WORK/home"
ln -s "$TREE" "$BIN/docconv-tree"
export PATH="$BIN:$PATH" HOME=$WORK/home
cd "$WORK/home" || exit 1
cp -R "$SOURCE/examples/archive" "$ARCHIVE"

case $CASE in
  bag)
    run_page_block "$DOC" bag
    check "bag: what it prints" \
      "$(shown "<!-- not run: what the bag example above prints, which tests/bag_doc_test.sh compares -->")" \
      "$(cat "$WORK/recipe.out")"
    check "bag: bag-info.txt" \
      "$(shown "<!-- not run: what bag-info.txt holds after the bag example, which tests/bag_doc_test.sh compares but for its date -->" |
        grep -v '^Bagging-Date')" "$(grep -v '^Bagging-Date' "$BAG/bag-info.txt")"
    ;;
  check | edited)
    run_page_block "$DOC" bag
    # --verify tells the edit by its exit status too.
    run_page_block "$DOC" "$CASE" "$([[ $CASE == edited ]] && echo 1 || echo 0)"
    if [[ $CASE == check ]]; then
      check "check: what it prints" "the bag is whole" "$(cat "$WORK/recipe.out")"
    else
      check "edited: what it prints" \
        "$(shown "<!-- not run: what the edited example above prints, which tests/bag_doc_test.sh compares -->")" \
        "$(cat "$WORK/recipe.out")"
    fi
    ;;
  search)
    run_page_block "$DOC" search
    check "search: what it prints" \
      "$(shown "<!-- not run: what the search example above prints, which tests/bag_doc_test.sh compares -->")" \
      "$(cat "$WORK/recipe.out")"
    ;;
  manual)
    # The manual page's examples of both.
    run_page_block "$SOURCE/tools/docconv-tree.1" manual-bag
    (cd "$BAG" && sha256sum --quiet -c manifest-sha256.txt) || fail "manual: the bag's manifest"
    docconv-tree -q --to text "$ARCHIVE" "$READABLE" || fail "manual: the text run"
    run_page_block "$SOURCE/tools/docconv-tree.1" manual-search
    check "manual: a hit" 1 "$(grep -c 'Welcome.doc.txt' "$WORK/recipe.out")"
    ;;
  *)
    fail "no case $CASE"
    ;;
esac
check "$CASE: standard error" "" "$(cat "$WORK/recipe.err")"
exit $((FAILURES > 0))
