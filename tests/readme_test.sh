#!/usr/bin/env bash
# The README's quick start, run as it stands there: its marked command
# blocks, from a copy of the source tree's layout in a scratch folder (a
# build/ of links to the built programs, and a copy of examples/), so that
# nothing is written where the build lives; and nothing is written outside
# that build/ either. The bytes the README shows (bytes) are those the
# programs make of the document it shows.
#
# Usage: readme_test.sh CASE DOCCONV_TREE DOCCONV README SOURCE_DIR [DOCCONV_COM]
# Cases: bytes docconv archive text dos. Exit 77 skips, saying why.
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

ROOT=$WORK/src
mkdir -p "$ROOT/build/sample"
ln -s "$TREE" "$ROOT/build/docconv-tree"
ln -s "$DOCCONV" "$ROOT/build/docconv"
[[ -n $COM && -f $COM ]] && ln -s "$COM" "$ROOT/build/DOCCONV.COM"
cp -R "$SOURCE/examples" "$ROOT/examples"
cp "$SOURCE/examples/SAMPLE.DOC" "$ROOT/build/sample/SAMPLE.DOC"

# The scratch tree but its build/: what the quick start must leave as it was.
outside_build() { (cd "$ROOT" && snapshot . | grep -v $'^\./build[/\t]' | grep -v ' \./build/'); }

# Runs block NAME from the tree's root, /tmp/dos made a folder of the test's.
run_quick() {  # run_quick NAME
  local text before
  text=$(recipe_command "$README" readme_test.sh "$1" /tmp/dos "$WORK/dos") || exit 1
  before=$(outside_build)
  (cd "$ROOT" && timeout -k 5 120 bash -e -c "$text") > "$WORK/out" 2> "$WORK/err"
  STATUS=$?
  local changed
  changed=$(diff <(echo "$before") <(outside_build) | sed -n 's/^> \([^\t]*\)\t.*/\1/p')
  [[ -z $changed ]] || fail "$1 wrote outside build/: ${changed//$'\n'/ }"
}

# The bytes a line of the README's dump shows: its hex column, '...' being
# the byte after it again, up to the '(N bytes in all)' the line ends with.
dump_bytes() {  # dump_bytes LINES: one hex pair a line
  awk '{
    hex = $0
    sub(/   .*/, "", hex)
    n = split(hex, words, " ")
    for (i = 1; i <= n; ++i) {
      if (words[i] == "...") { fill = 1; continue }
      if (fill) { while (count < total - (n - i) - 1) { print words[i]; ++count } fill = 0 }
      print words[i]
      ++count
    }
  }' total="$(grep -o '([0-9]* bytes in all)' <<< "$1" | tr -dc 0-9)" <<< "$1"
}
as_file() { local h f=""; while read -r h; do f+="\\x$h"; done; printf '%b' "$f"; }
of_file() { od -A n -v -t x1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

case_bytes() {
  local block source target text
  block=$(recipe_block "$README" readme_test.sh bytes)
  [[ -n $block ]] || { fail "no bytes block in the README"; return; }
  # Each part's lines: its label, then the rest of the block up to the next.
  part() { awk -v label="$1" '$1 != "" && substr($0, 1, 8) !~ /^ +$/ { on = $1 == label }
                              on { print substr($0, 9) }' <<< "$block"; }
  source=$(part source)
  target=$(part target)
  text=$(part text)
  dump_bytes "$source" | as_file > "$WORK/IN.DOC"
  (cd "$WORK" && "$DOCCONV" IN.DOC OUT.TXT > /dev/null)
  check "the target" "$(dump_bytes "$target" | as_file | of_file)" "$(of_file < "$WORK/OUT.TXT")"
  check "the text" "$text" "$("$TREE" --to text "$WORK/IN.DOC" -)"
  # The character column: each byte printable or a period.
  local line shown bytes
  while IFS= read -r line; do
    [[ $line == *'   '[!\ ]* && $line != *'bytes in all)' ]] || continue
    shown=${line##*   }
    bytes=$(dump_bytes "$line" | as_file | LC_ALL=C tr -c ' -~' '.')
    check "the characters of '$line'" "$bytes" "$shown"
  done <<< "$source"$'\n'"$target"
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
  check "summary" "Converted: 4" "$(grep -o '^Converted: [0-9]*' "$WORK/out")"
  check_targets "$SOURCE/examples/archive" "$ROOT/build/converted"
  # Run again, it converts nothing.
  run_quick archive
  check "a run again" "Up to date: 4" "$(grep '^Up to date' "$WORK/out")"
}

case_text() {
  run_quick text
  check "exit status" 0 "$STATUS"
  check "texts" "$(cd "$SOURCE/examples/archive" && find . -type f -printf '%p.txt\n' | LC_ALL=C sort)" \
    "$(targets_in "$ROOT/build/readable" -type f | LC_ALL=C sort)"
  if LC_ALL=C grep -rl --exclude="$RECORD*" $'[^ -~\t\f]' "$ROOT/build/readable" > /dev/null; then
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
