#!/usr/bin/env bash
# docconv-tree --to text and the standard streams: targets named by the
# document's whole name and .txt, the same text whichever way it is asked
# for, runs again, and SOURCE and TARGET '-' (and /dev/stdin, a FIFO) with
# nothing but the text on standard output; plain DOS texts and converted
# files in both formats; dot lines dropped and kept; the warning of a
# record that holds no text.
# Usage: tree_text_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR
# Cases: names streams dostext converted dotlines stale. Exit 77 is a skip.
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
sub/Minutes.doc.txt" "$(targets_in "$t" -type f -printf '%P\n' | LC_ALL=C sort)"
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
  check "--suffix: neither of two on one name" "sub/Minutes.txt" \
    "$(targets_in "$WORK/suffixed" -type f -printf '%P\n' | LC_ALL=C sort)"
  # Target and text mode side by side in one archive.
  "$TREE" -q "$s" "$t"
  check "both formats" 6 "$(targets_in "$t" -type f | wc -l)"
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

# Plain DOS texts: a letter in code page 437 and one in code page 850, with
# a tab and a lone CR, and 0x1A at its end.
dos_texts() {  # dos_texts DIR
  printf 'Lieber Herr M\x81ller,\r\n\r\nvielen Dank f\x81r den Brief vom 3. M\x84rz.\tDie Gr\x94\xe1e\r\nder Fl\x84che ist sch\x94n.\rIhre Frau Wei\xe1\r\n\x1a' > "$1/BRIEF.TXT"
  printf 'Ch\x8are Madame,\r\nl\x27\x82t\x82 dernier nous sommes all\x82s \x85 la plage pr\x8as de Gen\x8ave.\r\n\xb7 bient\x93t, H\x82l\x8ane\r\n' > "$1/LETTRE.TXT"
}
BRIEF_437=$'Lieber Herr M\u00fcller,\n\nvielen Dank f\u00fcr den Brief vom 3. M\u00e4rz.\tDie Gr\u00f6\u00dfe\nder Fl\u00e4che ist sch\u00f6n.\rIhre Frau Wei\u00df\n\x1a'
LETTRE_850=$'Ch\u00e8re Madame,\nl\'\u00e9t\u00e9 dernier nous sommes all\u00e9s \u00e0 la plage pr\u00e8s de Gen\u00e8ve.\n\u00c0 bient\u00f4t, H\u00e9l\u00e8ne'

case_dostext() {
  local s="$WORK/src"
  mkdir -p "$s"
  dos_texts "$s"
  local before
  before=$(snapshot "$s")
  # The target convention: copied as they are, for they are no documents.
  "$TREE" --report "$WORK/r.tsv" "$s" "$WORK/target" > "$WORK/stdout"
  check "target: status" 0 $?
  check "target: listing" "copied    BRIEF.TXT (dos-text)
copied    LETTRE.TXT (dos-text)" "$(grep '^copied' "$WORK/stdout" | LC_ALL=C sort)"
  cmp -s "$s/BRIEF.TXT" "$WORK/target/BRIEF.TXT" || fail "target: BRIEF.TXT not copied as it is"
  cmp -s "$s/LETTRE.TXT" "$WORK/target/LETTRE.TXT" || fail "target: LETTRE.TXT not copied as it is"
  check "target: report" "dos-text" "$(awk -F '\t' '$1 == "BRIEF.TXT" { print $3 }' "$WORK/r.tsv")"
  # Readable text: UTF-8 from code page 437, CR LF written LF, nothing else
  # changed; and from code page 850 with --charset.
  "$TREE" -q --to text "$s" "$WORK/text" 2> "$WORK/stderr"
  check "text: status" 0 $?
  check "text: stderr" "" "$(cat "$WORK/stderr")"
  check "text: cp437" "$BRIEF_437" "$(cat "$WORK/text/BRIEF.TXT.txt")"
  check "text: the last byte" "0a1a" "$(tail -c 2 "$WORK/text/BRIEF.TXT.txt" | od -An -tx1 | tr -d ' \n')"
  "$TREE" -q --to text --charset cp850 "$s/LETTRE.TXT" "$WORK/lettre.txt"
  check "text: cp850" "$LETTRE_850" "$(cat "$WORK/lettre.txt")"
  "$TREE" --to text --charset CP850 - - < "$s/LETTRE.TXT" > "$WORK/out" 2> "$WORK/stderr"
  check "text, - -: status" 0 $?
  check "text, - -" "$LETTRE_850" "$(cat "$WORK/out")"
  check "text, - -: stderr" "" "$(cat "$WORK/stderr")"
  if command -v file > /dev/null; then
    check "file(1)" "text/plain; charset=utf-8" "$(file -b --mime "$WORK/lettre.txt")"
  fi
  # Another code page than a DOS one is refused before any work.
  "$TREE" --to text --charset latin1 "$s" "$WORK/refused" > /dev/null 2> "$WORK/stderr"
  check "--charset latin1: status" 2 $?
  grep -q "^docconv-tree: --charset needs a DOS code page that this system's iconv knows (cp437, cp737, .*), not 'latin1'$" \
    "$WORK/stderr" || fail "--charset latin1: $(head -1 "$WORK/stderr")"
  [[ ! -e $WORK/refused ]] || fail "--charset latin1: a target folder was made"
  # A byte that the code page has no character for fails the text; nothing
  # is named.
  printf 'sch\x81n \x80\x80 \xff\r\n' > "$WORK/BAD.TXT"
  "$TREE" -q --to text --charset cp864 "$WORK/BAD.TXT" "$WORK/bad.txt" 2> "$WORK/stderr"
  check "no character: status" 1 $?
  check "no character" "docconv-tree: $WORK/BAD.TXT: Error in Translation (the byte 0xFF at offset 9 is no character of CP864)" \
    "$(cat "$WORK/stderr")"
  [[ ! -e $WORK/bad.txt ]] || fail "no character: a target was named"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# A file in the target convention: copied in target mode, made readable
# in text mode.
case_converted() {
  local s="$WORK/src"
  mkdir -p "$s"
  known "$WORK/LETTER.DOC"
  reference "$WORK/LETTER.DOC" "$s/LETTER.TXT"
  "$TREE" "$s" "$WORK/target" > "$WORK/stdout"
  check "target: status" 0 $?
  grep -qx 'copied    LETTER.TXT (converted)' "$WORK/stdout" || fail "target: $(cat "$WORK/stdout")"
  cmp -s "$s/LETTER.TXT" "$WORK/target/LETTER.TXT" || fail "target: not copied as it is"
  "$TREE" --to text --report "$WORK/r.tsv" "$s" "$WORK/text" > "$WORK/stdout"
  check "text: status" 0 $?
  grep -qx 'converted LETTER.TXT' "$WORK/stdout" || fail "text: $(cat "$WORK/stdout")"
  # Its own rules: 0x14 and the fill gone, CR LF written LF; its soft line
  # ends are line ends (the hyphen of a 0x1F stays), its dot lines stay.
  check "text" $'..page\nThe club news\nis out.\nSoft-\nware' "$(cat "$WORK/text/LETTER.TXT.txt")"
  check "text: report" $'converted\tConversion Complete' \
    "$(awk -F '\t' '$1 == "LETTER.TXT" { print $3 "\t" $4 }' "$WORK/r.tsv")"
  # --others convert takes it for a document all the same: its comment of
  # two periods goes.
  "$TREE" -q --to text --others convert "$s/LETTER.TXT" "$WORK/as-document.txt"
  check "--others convert" $'The club news\nis out.\nSoft-\nware' "$(cat "$WORK/as-document.txt")"
}

case_dotlines() {
  local d="$WORK/docs"
  mkdir -p "$d"
  printf '.he Title\r\n.cp 5\r\nFirst pag\xe5\r\n.pa\r\n..comment\r\n.Z80 file\r\nSecond\r\n' > "$d/DOTS.DOC"
  "$TREE" --to text "$d/DOTS.DOC" - > "$WORK/dropped"
  check "dropped" $'First page\n\f\n.Z80 file\nSecond' "$(cat "$WORK/dropped")"
  "$TREE" --to text --dot-lines keep "$d/DOTS.DOC" - > "$WORK/kept"
  check "kept" $'.he Title\n.cp 5\nFirst page\n.pa\n..comment\n.Z80 file\nSecond' "$(cat "$WORK/kept")"
  "$TREE" --to text --dot-lines drop "$d/DOTS.DOC" - > "$WORK/drop"
  cmp -s "$WORK/dropped" "$WORK/drop" || fail "--dot-lines drop is not the default"
  "$TREE" --to text --dot-lines some "$d/DOTS.DOC" - > /dev/null 2> "$WORK/stderr"
  check "--dot-lines some: status" 2 $?
  check "--dot-lines some" "docconv-tree: --dot-lines needs drop or keep, not 'some'" \
    "$(head -1 "$WORK/stderr")"
}

# The German document's record at offset 53,120 holds no text: the run
# warns of it, on standard error and in the report, and of no other record
# of the corpus.
case_stale() {
  [[ -e $CORPUS/doc16.bin ]] || skip "no corpus at $CORPUS"
  local s="$WORK/corpus"
  mkdir -p "$s"
  cp "$CORPUS"/doc*.bin "$s/"
  local warning="the record at offset 53120 holds no text (47 of its 128 bytes are control bytes); its bytes are read as text all the same"
  "$TREE" --to text --report "$WORK/r.tsv" "$s" "$WORK/text" > "$WORK/stdout" 2> "$WORK/stderr"
  check "status" 0 $?
  check "stderr" "docconv-tree: doc16.bin: warning: $warning" "$(cat "$WORK/stderr")"
  check "report" "Conversion Complete; warning: $warning" \
    "$(awk -F '\t' '$1 == "doc16.bin" { print $4 }' "$WORK/r.tsv")"
  local others=("$s"/doc*.bin)
  check "report: the others" "$((${#others[@]} - 1))" \
    "$(awk -F '\t' 'NR > 1 && $1 != "doc16.bin" && $4 == "Conversion Complete"' "$WORK/r.tsv" | wc -l)"
  # Quiet, and to standard output, it warns all the same; the text is whole.
  "$TREE" -q -f --to text "$s" "$WORK/text" > "$WORK/stdout" 2> "$WORK/stderr"
  check "-q: stdout" "" "$(cat "$WORK/stdout")"
  check "-q: stderr" "docconv-tree: doc16.bin: warning: $warning" "$(cat "$WORK/stderr")"
  "$TREE" --to text "$s/doc16.bin" - > "$WORK/doc16.txt" 2> "$WORK/stderr"
  check "-: stderr" "docconv-tree: $s/doc16.bin: warning: $warning" "$(cat "$WORK/stderr")"
  cmp -s "$WORK/doc16.txt" "$WORK/text/doc16.bin.txt" || fail "-: the text differs"
  grep -q ',IX,AF$' "$WORK/doc16.txt" || fail "the record's text is not kept"
  # The target convention is the converter's: no warning.
  "$TREE" -q "$s/doc16.bin" "$WORK/doc16.target" 2> "$WORK/stderr"
  check "target: stderr" "" "$(cat "$WORK/stderr")"
}

run_case
