#!/usr/bin/env bash
# The README's quick start, run as it stands there: its marked command
# blocks, from a copy of the source tree's layout in a scratch folder (a
# build/ of links to the built programs, and a copy of examples/), so that
# nothing is written where the build lives.
#
# Usage: readme_test.sh CASE DOCCONV_TREE DOCCONV README SOURCE_DIR [DOCCONV_COM]
# Cases: docconv archive text dos. Exit 77 skips, saying why.
set -uo pipefail
CASE=$1
TREE=$2
DOCCONV=$3
README=$4
SOURCE=$5
COM=${6:-}
CORPUS=/nonexistent
# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"
# shellcheck source=tests/recipe_lib.sh
source "$(dirname "$0")/recipe_lib.sh"

skip() {
  echo "skipped: $*"
  exit 77
}

ROOT=$WORK/src
mkdir -p "$ROOT/build/sample"
ln -s "$TREE" "$ROOT/build/docconv-tree"
ln -s "$DOCCONV" "$ROOT/build/docconv"
[[ -n $COM && -f $COM ]] && ln -s "$COM" "$ROOT/build/DOCCONV.COM"
cp -R "$SOURCE/examples" "$ROOT/examples"
cp "$SOURCE/examples/SAMPLE.DOC" "$ROOT/build/sample/SAMPLE.DOC"

# Runs block NAME from the tree's root, /tmp/dos made a folder of the test's.
run_quick() {  # run_quick NAME
  local text
  text=$(recipe_command "$README" readme_test.sh "$1" /tmp/dos "$WORK/dos") || exit 1
  (cd "$ROOT" && timeout -k 5 120 bash -e -c "$text") > "$WORK/out" 2> "$WORK/err"
  STATUS=$?
}

case_docconv() {
  run_quick docconv
  check "exit status" 0 "$STATUS"
  check "console" $'Starting Conversion\r\nConversion Complete\r' "$(cat "$WORK/out")"
  cmp -s "$ROOT/build/sample/LETTER.TXT" "$SOURCE/examples/SAMPLE.TXT" ||
    fail "LETTER.TXT is not the sample's target"
}

case_archive() {
  run_quick archive
  check "exit status" 0 "$STATUS"
  check "summary" "Converted: 4 of 4" "$(grep -o '^Converted: [0-9]* of [0-9]*' "$WORK/out")"
  check_targets "$SOURCE/examples/archive" "$ROOT/converted"
  # Run again, it converts nothing.
  run_quick archive
  check "a run again" "Up to date: 4" "$(grep '^Up to date' "$WORK/out")"
}

case_text() {
  run_quick text
  check "exit status" 0 "$STATUS"
  check "texts" "$(cd "$SOURCE/examples/archive" && find . -type f -printf '%p.txt\n' | LC_ALL=C sort)" \
    "$(cd "$ROOT/readable" && find . -type f | LC_ALL=C sort)"
  if LC_ALL=C grep -rl $'[^ -~\t\f]' "$ROOT/readable" > /dev/null; then
    fail "a text holds a byte that is no printable ASCII, tab, form feed or line feed"
  fi
  # Its formatting commands give nothing.
  check "the sample's first lines" \
    $'THE CLUB NEWSLETTER\n\nThis note tells how the club\'s newsletter is made: members send their texts on disk, and the editor joins them into one issue of four pages.' \
    "$(tail -n 4 "$WORK/out")"
}

case_dos() {
  [[ -e $ROOT/build/DOCCONV.COM ]] || skip "DOCCONV.COM is not built here"
  command -v dosbox > /dev/null || skip "dosbox is not installed"
  run_quick dos
  check "exit status" 0 "$STATUS"
  check "messages" $'Starting Conversion\r\nConversion Complete\r' "$(cat "$WORK/dos/MESSAGES.TXT")"
  cmp -s "$WORK/dos/SAMPLE.TXT" "$SOURCE/examples/SAMPLE.TXT" ||
    fail "DOCCONV.COM's SAMPLE.TXT is not the sample's target"
}

run_case
