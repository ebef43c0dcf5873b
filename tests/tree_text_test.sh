#!/usr/bin/env bash
# docconv-tree --to text and the standard streams: targets named by the
# document's whole name and .txt, the same text whichever way it is asked
# for, runs again, and SOURCE and TARGET '-' (and /dev/stdin, a FIFO) with
# nothing but the text on standard output.
# Usage: tree_text_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR
# Cases: names streams. Exit 77 is a skip.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

# A document whose text is known: a word end with bit 7, a soft space
# between two words, a soft line end inside a paragraph, a hyphen at a
# join, a dot line, and a short last record.
known() {  # known FILE
  printf '.PA\r\nTh\xe5 clu\xe2\xa0new\xf3 \x8d\nis ou\xf4.\r\nSoft\x1f\x8d\nware\r\n' > "$1"
}
KNOWN_TEXT=$'\f\nThe club news is out.\nSoftware'

case_names() {
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s/sub"
  known "$s/LETTER.DOC"
  known "$s/LETTER.BAK"
  doc "$s/sub/Minutes.doc" 3
  local before
  before=$(snapshot "$s")
  "$TREE" --to text --report "$WORK/r.tsv" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "status" 0 $?
  check "stderr" "" "$(cat "$WORK/stderr")"
  check "targets" "LETTER.BAK.txt
LETTER.DOC.txt
sub/Minutes.doc.txt" "$(cd "$t" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
  check "the text" "$KNOWN_TEXT" "$(cat "$t/LETTER.DOC.txt")"
  check "ends with a line end" "0a" "$(tail -c 1 "$t/LETTER.DOC.txt" | od -An -tx1 | tr -d ' ')"
  check "report" "Conversion Complete" "$(awk -F '\t' '$1 == "LETTER.DOC" { print $4 }' "$WORK/r.tsv")"
  check "times kept" "$(stat -c %Y "$s/LETTER.DOC")" "$(stat -c %Y "$t/LETTER.DOC.txt")"
  # The same text from one document, to a file and to standard output.
  "$TREE" -q --to text "$s/sub/Minutes.doc" "$WORK/one.txt"
  cmp -s "$WORK/one.txt" "$t/sub/Minutes.doc.txt" || fail "one document's text differs"
  "$TREE" --to text "$s/sub/Minutes.doc" - > "$WORK/stdout.txt"
  cmp -s "$WORK/stdout.txt" "$t/sub/Minutes.doc.txt" || fail "the text on standard output differs"
  # Run again: up to date; a text target is no whole records.
  "$TREE" --to text "$s" "$t" > "$WORK/stdout"
  grep -qx 'Up to date: 3' "$WORK/stdout" || fail "run again: $(cat "$WORK/stdout")"
  # --suffix replaces the extension instead.
  "$TREE" -q --to text --suffix .txt "$s" "$WORK/suffixed" 2> "$WORK/stderr"
  check "--suffix: a collision" 1 $?
  check "--suffix: targets" "LETTER.txt
sub/Minutes.txt" "$(cd "$WORK/suffixed" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
  # Target and text mode side by side in one archive.
  "$TREE" -q "$s" "$t"
  check "both formats" 6 "$(find "$t" -type f | wc -l)"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

case_streams() {
  local d="$WORK/docs"
  mkdir -p "$d"
  known "$d/LETTER.DOC"
  reference "$d/LETTER.DOC" "$WORK/expected.target"
  printf '%s\n' "$KNOWN_TEXT" > "$WORK/expected.text"
  # Standard input to standard output, in both formats; nothing else there.
  "$TREE" --to text - - < "$d/LETTER.DOC" > "$WORK/out" 2> "$WORK/stderr"
  check "text, - -: status" 0 $?
  cmp -s "$WORK/expected.text" "$WORK/out" || fail "text, - -: $(cat "$WORK/out")"
  check "text, - -: stderr" "" "$(cat "$WORK/stderr")"
  "$TREE" - - < "$d/LETTER.DOC" > "$WORK/out"
  cmp -s "$WORK/expected.target" "$WORK/out" || fail "target, - -: differs from docconv's"
  # From a pipe, through /dev/stdin and a FIFO, into a file.
  cat "$d/LETTER.DOC" | "$TREE" -q --to text /dev/stdin "$WORK/stdin.txt"
  check "/dev/stdin: status" 0 $?
  cmp -s "$WORK/expected.text" "$WORK/stdin.txt" || fail "/dev/stdin: text differs"
  mkfifo "$WORK/fifo"
  cat "$d/LETTER.DOC" > "$WORK/fifo" &
  "$TREE" -q "$WORK/fifo" "$WORK/fifo.target"
  check "FIFO: status" 0 $?
  wait
  cmp -s "$WORK/expected.target" "$WORK/fifo.target" || fail "FIFO: target differs"
  cat "$d/LETTER.DOC" | "$TREE" -q - "$WORK/pipe.target"
  cmp -s "$WORK/expected.target" "$WORK/pipe.target" || fail "-: target differs"
  # A failure is told on standard error, with exit status 1.
  "$TREE" --to text "$d/LETTER.DOC" - > /dev/full 2> "$WORK/stderr"
  check "full output: status" 1 $?
  check "full output" \
    "docconv-tree: $d/LETTER.DOC: Error in Translation (No space left on device)" \
    "$(cat "$WORK/stderr")"
  # Refused: a tree to standard output, a stream into a folder, and a
  # report on the same standard output.
  "$TREE" --to text "$d" - > /dev/null 2> "$WORK/stderr"
  check "a folder to -: status" 2 $?
  "$TREE" - "$d" < "$d/LETTER.DOC" 2> "$WORK/stderr"
  check "- into a folder: status" 2 $?
  "$TREE" --report - "$d/LETTER.DOC" - > /dev/null 2> "$WORK/stderr"
  check "--report - with -: status" 2 $?
  check "nothing made beside the document" "LETTER.DOC" "$(ls "$d")"
}

run_case
