#!/usr/bin/env bash
# docconv-tree --to html: access copies named by the document's whole name
# and .html, their times kept, runs again up to date, the same page to a
# file and (but for the head's SHA-256) to standard output, copies staying
# copies, DOS texts and converted files made pages; each page's SHA-256
# against sha256sum, its validity by tidy; every corpus document, with its
# page breaks counted against its readable text; and the shipped example
# archive.
# Usage: tree_html_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR SOURCE_DIR
# Cases: names streams kinds dotlines empty corpus archive. Exit 77 is a skip.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4
SOURCE=$(realpath -- "$5")

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

# tidy, which CI installs: a skip elsewhere where it is missing.
need_tidy() {
  command -v tidy > /dev/null && return 0
  [[ -n ${CI:-} ]] && { echo "FAIL: tidy is missing, but CI must run this test (.ci/packages)" >&2; exit 1; }
  skip "tidy is missing (Debian package tidy)"
}

# tidy reports nothing of the page.
valid() {  # valid PAGE
  local said
  said=$(tidy -e -q "$1" 2>&1) || fail "tidy: $(basename "$1"): $said"
}

# The SHA-256 a page's head tells of its source.
told_sha256() {  # told_sha256 PAGE
  sed -n 's/^<meta name="docconv.source-sha256" content="\([0-9a-f]*\)">$/\1/p' "$1"
}

# A page's body, from <main> to </main>.
body() {  # body PAGE
  sed -n '/^<main>$/,/^<\/main>$/p' "$1"
}

# Each page is ASCII, whatever its source held.
ascii() {  # ascii PAGE
  LC_ALL=C grep -q '[^[:print:][:space:]]' "$1" && fail "$(basename "$1") holds bytes that are no ASCII"
  return 0
}

# A document with bold and underlined words, a page break and a paragraph
# joined at a soft line end.
known() {  # known FILE
  printf '.he The Club News\r\n\x02Th\xe5 clu\xe2\x02 news \x13i\xf3\x13 ou\xf4 \x8d\nnow.\r\n.pa\r\nP.S. a < b & c\r\n' > "$1"
}

case_names() {
  need_tidy
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s/sub"
  known "$s/LETTER.DOC"
  known "$s/LETTER.BAK"
  doc "$s/sub/Minutes.doc" 3
  local before
  before=$(snapshot "$s")
  "$TREE" --to html --report "$WORK/r.tsv" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "status" 0 $?
  check "stderr" "" "$(cat "$WORK/stderr")"
  check "targets" "LETTER.BAK.html
LETTER.DOC.html
sub/Minutes.doc.html" "$(targets_in "$t" -type f -printf '%P\n' | LC_ALL=C sort)"
  local page="$t/LETTER.DOC.html"
  grep -qx '<title>The Club News</title>' "$page" || fail "the title: $(grep '<title>' "$page")"
  grep -qx '<p><b>The club</b> news <u>is</u> out now.</p>' "$page" || fail "the marked-up words"
  grep -qx '<hr class="page">' "$page" || fail "the page break"
  grep -qx '<p class="lines">P.S. a &lt; b &amp; c</p>' "$page" || fail "the escapes"
  grep -qx '<meta name="docconv.source" content="LETTER.DOC">' "$page" || fail "the source's path"
  check "the SHA-256" "$(sha256sum < "$s/LETTER.DOC" | cut -d ' ' -f 1)" "$(told_sha256 "$page")"
  grep -q "SHA-256 <code>$(told_sha256 "$page")</code>" "$page" || fail "the foot's SHA-256"
  grep -qi '<script\|https\?:' "$page" && fail "a script or a remote resource"
  for f in "$t"/*.html "$t"/sub/*.html; do valid "$f"; ascii "$f"; done
  check "report" "Conversion Complete" "$(awk -F '\t' '$1 == "LETTER.DOC" { print $4 }' "$WORK/r.tsv")"
  check "times kept" "$(stat -c %Y "$s/LETTER.DOC")" "$(stat -c %Y "$page")"
  # Run again: up to date.
  "$TREE" --to html "$s" "$t" > "$WORK/stdout"
  grep -qx 'Up to date: 3' "$WORK/stdout" || fail "run again: $(cat "$WORK/stdout")"
  # --suffix replaces the extension instead.
  "$TREE" -q --to html --suffix .html "$s/sub" "$WORK/suffixed"
  check "--suffix" "./Minutes.html" "$(targets_in "$WORK/suffixed" -type f)"
  # All three formats side by side in one archive.
  "$TREE" -q "$s" "$t" && "$TREE" -q --to text "$s" "$t"
  check "three formats" 9 "$(targets_in "$t" -type f | wc -l)"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

case_streams() {
  local d="$WORK/docs"
  mkdir -p "$d"
  known "$d/LETTER.DOC"
  "$TREE" -q --to html "$d/LETTER.DOC" "$WORK/one.html"
  check "one document: status" 0 $?
  # To standard output the head cannot be written over: the SHA-256 is in
  # the foot alone, and the rest is the same.
  "$TREE" --to html - - < "$d/LETTER.DOC" > "$WORK/out" 2> "$WORK/stderr"
  check "- -: status" 0 $?
  check "- -: stderr" "" "$(cat "$WORK/stderr")"
  check "- -: no SHA-256 in the head" "" "$(told_sha256 "$WORK/out")"
  check "- -: the body" "$(body "$WORK/one.html")" "$(body "$WORK/out")"
  grep -q "SHA-256 <code>$(sha256sum < "$d/LETTER.DOC" | cut -d ' ' -f 1)</code>" "$WORK/out" ||
    fail "- -: the foot's SHA-256"
  "$TREE" --to html "$d/LETTER.DOC" - > /dev/full 2> "$WORK/stderr"
  check "full output: status" 1 $?
  # A program has no page to give: refused on a stream.
  printf '\x7fELF\x01\x01\x01' > "$d/PROG"
  "$TREE" --to html "$d/PROG" - > "$WORK/out" 2> "$WORK/stderr"
  check "a program to -: status" 1 $?
  check "a program to -: nothing written" "" "$(cat "$WORK/out")"
}

# What is no document: copied as it is, but a DOS text and a file in the
# target convention, which get pages of their own.
case_kinds() {
  need_tidy
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s"
  printf 'Lieber Herr M\x81ller,\r\nIhre Frau Wei\xe1\r\n' > "$s/BRIEF.TXT"
  printf 'Ch\x8are Madame,\r\n' > "$s/LETTRE.TXT"
  printf 'The letters of 1987 are in Club letters/1987.\n' > "$s/NOTES.txt"
  known "$WORK/LETTER.DOC"
  reference "$WORK/LETTER.DOC" "$s/CONVERTED.TXT"
  printf '\x1f\x8b\x08\x00binary' > "$s/old.gz"
  "$TREE" --to html "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "status" 0 $?
  check "stderr" "" "$(cat "$WORK/stderr")"
  check "targets" "BRIEF.TXT.html
CONVERTED.TXT.html
LETTRE.TXT.html
NOTES.txt
old.gz" "$(targets_in "$t" -type f -printf '%P\n' | LC_ALL=C sort)"
  cmp -s "$s/NOTES.txt" "$t/NOTES.txt" || fail "modern text not copied as it is"
  cmp -s "$s/old.gz" "$t/old.gz" || fail "binary not copied as it is"
  grep -qx '<p class="lines">Lieber Herr M&#xFC;ller,<br>' "$t/BRIEF.TXT.html" || fail "cp437"
  grep -qx '<title>Lieber Herr M&#xFC;ller,</title>' "$t/BRIEF.TXT.html" || fail "cp437: title"
  "$TREE" -q --to html --charset cp850 "$s/LETTRE.TXT" "$WORK/lettre.html"
  grep -qx '<p class="lines">Ch&#xE8;re Madame,</p>' "$WORK/lettre.html" || fail "cp850"
  grep -qx '<p class="lines">..he The Club News<br>' "$t/CONVERTED.TXT.html" || fail "converted: its own rules"
  for f in "$t"/*.html "$WORK/lettre.html"; do valid "$f"; ascii "$f"; done
}

case_dotlines() {
  local d="$WORK/docs"
  mkdir -p "$d"
  printf '.he Title\r\n.cp 5\r\nFirst pag\xe5\r\n.pa\r\n..comment\r\nSecond\r\n' > "$d/DOTS.DOC"
  "$TREE" -q --to html "$d/DOTS.DOC" "$WORK/dropped.html"
  check "dropped: the page break" 1 "$(grep -c '^<hr class="page">$' "$WORK/dropped.html")"
  body "$WORK/dropped.html" | grep -q '\.cp\|\.pa\|comment' && fail "dropped: a dot line stands"
  "$TREE" -q --to html --dot-lines keep "$d/DOTS.DOC" "$WORK/kept.html"
  check "kept: no page break" 0 "$(grep -c '^<hr class="page">$' "$WORK/kept.html")"
  grep -qx '<p class="lines">.he Title<br>' "$WORK/kept.html" || fail "kept: the dot lines"
  # The title is the header's either way.
  grep -qx '<title>Title</title>' "$WORK/kept.html" || fail "kept: the title"
}

# A document that shows nothing: an empty one, one of print codes alone, one
# of a page break alone; each a whole page.
case_empty() {
  need_tidy
  local s="$WORK/src" t="$WORK/out" f
  mkdir -p "$s"
  : > "$s/EMPTY.DOC"
  printf '\x02\x13\x02\x13\r\n' > "$s/CODES.DOC"
  printf '.pa\r\n' > "$s/PAGE.DOC"
  "$TREE" -q --to html "$s" "$t"
  check "status" 0 $?
  for f in "$t"/*.html; do valid "$f"; done
  grep -qx '<title>EMPTY.DOC</title>' "$t/EMPTY.DOC.html" || fail "the name as the title"
  grep -qx '<p class="empty">The document holds no text.</p>' "$t/EMPTY.DOC.html" ||
    fail "an empty document's page says nothing of it"
  grep -qx '<p class="empty">The document holds no text.</p>' "$t/CODES.DOC.html" ||
    fail "a document of codes alone"
  check "a page break alone" 1 "$(grep -c '^<hr class="page">$' "$t/PAGE.DOC.html")"
}

# Every corpus document: a valid page, its SHA-256 the source's, as many
# page breaks as its readable text has form feeds, the German document's
# stale record warned of.
case_corpus() {
  compgen -G "$CORPUS/doc*.bin" > /dev/null || skip "no corpus at $CORPUS"
  need_tidy
  local s="$WORK/corpus" t="$WORK/pages" f name
  mkdir -p "$s"
  cp "$CORPUS"/doc*.bin "$s/"
  "$TREE" --to html "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "status" 0 $?
  check "stderr" "docconv-tree: doc16.bin: warning: the record at offset 53120 holds no text (47 of its 128 bytes are control bytes); its bytes are read as text all the same" \
    "$(cat "$WORK/stderr")"
  "$TREE" -q --to text "$s" "$WORK/texts"
  for f in "$s"/doc*.bin; do
    name=$(basename "$f")
    valid "$t/$name.html"
    ascii "$t/$name.html"
    check "$name: SHA-256" "$(sha256sum < "$f" | cut -d ' ' -f 1)" "$(told_sha256 "$t/$name.html")"
    check "$name: page breaks" "$(tr -cd '\f' < "$WORK/texts/$name.txt" | wc -c)" \
      "$(grep -c '^<hr class="page">$' "$t/$name.html")"
  done
  grep -q '<u>Objective</u> To summarize' "$t/doc14.bin.html" || fail "doc14: the underlined heading"
}

# The example archive that ships in the source tree, names with blanks, a
# comma and a leading dash.
case_archive() {
  need_tidy
  local t="$WORK/access" f
  "$TREE" --to html "$SOURCE/examples/archive" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "status" 0 $?
  check "access copies" 4 "$(find "$t" -name '*.html' ! -path "$t/$AID" | wc -l)"
  [[ -s $t/$AID ]] || fail "no finding aid"
  # The checksum the record keeps of a page is of the page as it stays,
  # its head's SHA-256 written in: --verify finds every page as converted.
  "$TREE" --verify "$SOURCE/examples/archive" "$t" > "$WORK/verify"
  check "--verify: status" 0 $?
  check "--verify: changed" "Changed: 0" "$(grep '^Changed' "$WORK/verify")"
  while IFS= read -r -d '' f; do valid "$f"; ascii "$f"; done < <(find "$t" -name '*.html' -print0)
  grep -q '<meta name="docconv.source" content="Club letters/1987/-Autumn letter.doc">' \
    "$t/Club letters/1987/-Autumn letter.doc.html" || fail "the source's path"
}

run_case
