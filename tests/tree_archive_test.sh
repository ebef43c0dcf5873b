#!/usr/bin/env bash
# docconv-tree as an archivist uses it: dates kept, runs again that convert
# only what is needed, documents selected by pattern, target names with
# another extension, one document as SOURCE, and bad values refused.
# Usage: tree_archive_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR
# Cases: dates rerun select suffix single badinput others. Exit 77 is a skip.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

times_of() { stat -c '%x|%y' -- "$1"; }

# Each target keeps its document's access and modification times, each
# target folder (TARGET_DIR too, and one holding the report) its source
# folder's; reading the source changes none of its times.
case_dates() {
  local s="$WORK/src" t="$WORK/out" rel when
  mkdir -p "$s/Club letters/1987" "$s/empty folder" "$t"
  doc "$s/Club letters/1987/Spring meeting.doc" 1
  doc "$s/Club letters/Welcome.doc" 2
  doc "$s/LETTER.DOC" 3
  : > "$s/empty.doc"
  # Deepest first: a folder's times are set once what is in it is made.
  local -a table=(
    "Club letters/1987/Spring meeting.doc|1990-01-02 03:04:05.123456789|1987-03-14 10:00:03.25"
    "Club letters/Welcome.doc|1991-05-06 07:08:09|1987-12-01 12:00:00"
    "LETTER.DOC|1992-01-01 00:00:00.5|1986-06-06 06:06:07.999999999"
    "empty.doc|1993-03-03 03:03:03|1985-05-05 05:05:05"
    "Club letters/1987|1994-04-04 04:04:04.4|1987-01-01 00:00:01"
    "Club letters|1995-05-05 05:05:05|1988-02-02 02:02:02.2"
    "empty folder|1996-06-06 06:06:06|1989-09-09 09:09:09"
    ".|1997-07-07 07:07:07.7|1990-10-10 10:10:10")
  # The documents as they were, to compare with: the checks read them, which
  # may set their access times.
  cp -r "$s" "$WORK/copy"
  local -A expected
  for when in "${table[@]}"; do
    IFS='|' read -r rel atime mtime <<< "$when"
    touch -a -d "$atime" -- "$s/$rel"
    touch -m -d "$mtime" -- "$s/$rel"
    expected[$rel]=$(times_of "$s/$rel")
  done
  "$TREE" -q --report "$t/report.tsv" "$s" "$t" 2> "$WORK/stderr"
  check "status" 0 $?
  check "stderr" "" "$(cat "$WORK/stderr")"
  # Times first: reading a file may set its access time.
  for rel in "${!expected[@]}"; do
    check "times of target '$rel'" "${expected[$rel]}" "$(times_of "$t/$rel")"
    check "times of source '$rel'" "${expected[$rel]}" "$(times_of "$s/$rel")"
  done
  diff -r "$WORK/copy" "$s" > /dev/null || fail "source changed"
  rm "$t/report.tsv"
  check_targets "$s" "$t"
}

# The targets of a tree, each with its inode and change time: a target
# left alone keeps both; one replaced gets a new inode.
targets() {  # targets DIR
  targets_in "$1" -type f -printf '%P\t%i\t%C@\n' | LC_ALL=C sort
}

converted() {  # converted OUTPUT: the paths listed as converted
  sed -n 's/^converted //p' "$1" | LC_ALL=C sort
}

case_rerun() {
  local s="$WORK/src" t="$WORK/out" i
  mkdir -p "$s/sub/deeper"
  for ((i = 0; i < 6; ++i)); do doc "$s/document $i.doc" "$i"; done
  doc "$s/sub/one.doc" 7
  doc "$s/sub/deeper/two.doc" 8
  printf 'short\r\n' > "$s/sub/short.doc"
  : > "$s/empty.doc"
  touch -d '1987-03-14 10:00:03.25' "$s/sub/one.doc"
  local all
  all=$(targets_in "$s" -type f -printf '%P\n' | LC_ALL=C sort)
  "$TREE" -q -j 2 "$s" "$t"
  check "first run status" 0 $?
  local first
  first=$(targets "$t")

  # Run again, over an unchanged tree: nothing converted, nothing touched.
  "$TREE" -j 2 "$s" "$t" > "$WORK/stdout" 2>&1
  check "second run status" 0 $?
  check "second run converts nothing" "" "$(converted "$WORK/stdout")"
  check "second run: all up to date" "$all" "$(sed -n 's/^up to date //p' "$WORK/stdout" | LC_ALL=C sort)"
  grep -q '^Converted: 0 ' "$WORK/stdout" || fail "second run summary: $(cat "$WORK/stdout")"
  grep -qx 'Up to date: 10' "$WORK/stdout" || fail "no count of those up to date"
  check "second run leaves every target as it was" "$first" "$(targets "$t")"
  "$TREE" -n "$s" "$t" > "$WORK/stdout"
  check "dry run of an unchanged tree" "Would convert: 0 (0 B)
Up to date: 10
Would fail: 0
Would skip: 0
Would leave out: 0
Files: 10" "$(tail -n 6 "$WORK/stdout")"

  # A document rewritten, one only a nanosecond newer, and a target that
  # has its document's time but cannot be a conversion (a copy of the
  # document itself), without the record's word on it: those alone are
  # converted again. (With the record, a target changed since its
  # conversion is an edit, and is kept: see the record's own case.)
  doc "$s/sub/deeper/two.doc" 9
  touch -d '1987-03-14 10:00:03.250000001' "$s/sub/one.doc"
  cp -p "$s/sub/short.doc" "$t/sub/short.doc"
  rm "$t/$RECORD"
  local changed=$'sub/deeper/two.doc\nsub/one.doc\nsub/short.doc'
  "$TREE" -n "$s" "$t" > "$WORK/stdout"
  check "dry run after the changes" "$changed" \
    "$(sed -n 's/^would convert //p' "$WORK/stdout" | LC_ALL=C sort)"
  local before
  before=$(targets "$t")
  "$TREE" -j 2 "$s" "$t" > "$WORK/stdout" 2>&1
  check "third run status" 0 $?
  check "third run converts the changed alone" "$changed" "$(converted "$WORK/stdout")"
  others() { grep -v -e $'^sub/one.doc\t' -e $'^sub/deeper/two.doc\t' -e $'^sub/short.doc\t'; }
  check "the others left as they were" "$(others <<< "$before")" "$(targets "$t" | others)"
  check_targets "$s" "$t"

  # --force converts everything again: every target is new.
  before=$(targets "$t")
  "$TREE" --force -j 2 "$s" "$t" > "$WORK/stdout" 2>&1
  check "--force status" 0 $?
  check "--force converts everything" "$all" "$(converted "$WORK/stdout")"
  check "--force replaces every target" "" \
    "$(LC_ALL=C comm -12 <(cut -f 1,2 <<< "$before") <(targets "$t" | cut -f 1,2))"
  check_targets "$s" "$t"
  "$TREE" -n -f "$s" "$t" > "$WORK/stdout"
  check "--force dry run" "10" "$(grep -c '^would convert ' "$WORK/stdout")"

  # A target edited since its conversion is the user's: left alone, said
  # and counted, whatever it holds now; --force converts over it. With the
  # record it is edited (changed since); without, newer (a later time).
  printf 'My notes, in UTF-8: caf\xc3\xa9\n' >> "$t/sub/one.doc"
  "$TREE" --report "$WORK/r.tsv" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "edited: status" 0 $?
  check "edited: listed" "edited    sub/one.doc" "$(grep '^edited' "$WORK/stdout")"
  grep -qx 'Edited: 1' "$WORK/stdout" || fail "edited: summary: $(cat "$WORK/stdout")"
  check "edited: report" "edited" "$(awk -F '\t' '$1 == "sub/one.doc" { print $4 }' "$WORK/r.tsv")"
  grep -q 'caf' "$t/sub/one.doc" || fail "edited: the edit was lost"
  "$TREE" -n "$s" "$t" > "$WORK/stdout"
  check "edited: dry run" "edited    sub/one.doc" "$(grep '^edited' "$WORK/stdout")"
  grep -qx 'Edited: 1' "$WORK/stdout" || fail "edited: dry run count: $(cat "$WORK/stdout")"
  mv "$t/$RECORD" "$WORK/record"
  "$TREE" -n "$s" "$t" > "$WORK/stdout"
  check "edited, no record: dry run" "newer     sub/one.doc" "$(grep '^newer' "$WORK/stdout")"
  mv "$WORK/record" "$t/$RECORD"
  "$TREE" --force "$s" "$t" > "$WORK/stdout"
  check "edited, --force: converted over" "converted sub/one.doc" \
    "$(grep -x 'converted sub/one.doc' "$WORK/stdout")"
  check_targets "$s" "$t"
}

# Which documents a pattern selects, over one small tree: each line is the
# options, then the documents converted; the others are left out.
case_select() {
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s/old" "$s/a/b" "$s/Pictures"
  doc "$s/LETTER.DOC" 1
  doc "$s/notes.txt" 2
  doc "$s/old/OLD.DOC" 3
  doc "$s/old/keep.doc" 4
  doc "$s/a/b/deep.doc" 5
  printf 'GIF89a\x01\x00' > "$s/Pictures/Photo.GIF"
  local all before
  all=$(targets_in "$s" -type f -printf '%P\n' | LC_ALL=C sort)
  before=$(snapshot "$s")
  local args want left
  while IFS='|' read -r args want; do
    rm -rf "$t"
    local -a argv
    eval "argv=($args)"
    want=$(tr ' ' '\n' <<< "$want" | sed '/^$/d' | LC_ALL=C sort)
    left=$(LC_ALL=C comm -23 <(echo "$all") <(echo "$want") | sed '/^$/d')
    # Every file converted, the picture too: the patterns alone choose.
    "$TREE" --others convert "${argv[@]}" --report "$WORK/r.tsv" "$s" "$t" > "$WORK/stdout" \
      2> "$WORK/stderr"
    check "[$args] status" 0 $?
    check "[$args] converted" "$want" "$(converted "$WORK/stdout")"
    check "[$args] targets" "$want" "$(targets_in "$t" -type f -printf '%P\n' | LC_ALL=C sort)"
    check "[$args] listed as left out" "$left" "$(sed -n 's/^left out  //p' "$WORK/stdout" | LC_ALL=C sort)"
    check "[$args] reported as left out" "$left" \
      "$(awk -F '\t' '$4 == "left out" { print $1 }' "$WORK/r.tsv" | LC_ALL=C sort)"
    grep -qx "Left out: $(sed '/^$/d' <<< "$left" | wc -l)" "$WORK/stdout" ||
      fail "[$args] summary: $(cat "$WORK/stdout")"
    grep -q "^Converted: $(sed '/^$/d' <<< "$want" | wc -l) " \
      "$WORK/stdout" || fail "[$args] converted count: $(cat "$WORK/stdout")"
    rm -rf "$t"
    "$TREE" -n --others convert "${argv[@]}" "$s" "$t" > "$WORK/stdout"
    check "[$args] dry run lists the left out" "$left" \
      "$(sed -n 's/^would leave out //p' "$WORK/stdout" | LC_ALL=C sort)"
    check "[$args] dry run lists the converted" "$want" \
      "$(sed -n 's/^would convert //p' "$WORK/stdout" | LC_ALL=C sort)"
    grep -qx "Would leave out: $(sed '/^$/d' <<< "$left" | wc -l)" "$WORK/stdout" ||
      fail "[$args] dry run summary: $(cat "$WORK/stdout")"
  done << 'EOF'
--include '*.doc'|LETTER.DOC old/OLD.DOC old/keep.doc a/b/deep.doc
--include '*.DOC'|LETTER.DOC old/OLD.DOC old/keep.doc a/b/deep.doc
--include '*.Doc' --include '*.txt'|LETTER.DOC notes.txt old/OLD.DOC old/keep.doc a/b/deep.doc
--exclude '*.gif'|LETTER.DOC notes.txt old/OLD.DOC old/keep.doc a/b/deep.doc
--include '*.doc' --exclude 'old/*'|LETTER.DOC a/b/deep.doc
--include '*.doc' --exclude 'old.doc'|LETTER.DOC old/keep.doc a/b/deep.doc
--include 'a/*'|a/b/deep.doc
--include 'A/B/DEEP.*'|a/b/deep.doc
--include '/old/k*'|old/keep.doc
--include './old/k*'|old/keep.doc
--include 'old/[ko]*'|old/OLD.DOC old/keep.doc
--exclude '*/*'|LETTER.DOC notes.txt
--include 'letter.doc' --exclude 'LETTER.*'|
--exclude 'Pictures'|LETTER.DOC notes.txt old/OLD.DOC old/keep.doc a/b/deep.doc
--include 'old'|old/OLD.DOC old/keep.doc
--exclude 'A'|LETTER.DOC notes.txt old/OLD.DOC old/keep.doc Pictures/Photo.GIF
--exclude 'a/b'|LETTER.DOC notes.txt old/OLD.DOC old/keep.doc Pictures/Photo.GIF
EOF
  # A pattern that matches nothing is said, once; it fails nothing.
  rm -rf "$t"
  "$TREE" -q --include 'programs' --exclude '*.doc' --exclude '*.pcx' "$s" "$t" 2> "$WORK/stderr"
  check "matched nothing: status" 0 $?
  check "matched nothing" "docconv-tree: --include 'programs' matched nothing
docconv-tree: --exclude '*.pcx' matched nothing" "$(cat "$WORK/stderr")"
  check "source unchanged" "$before" "$(snapshot "$s")"

  # Case is folded for every letter of a UTF-8 name, and for ASCII letters
  # alone of a name that is not UTF-8 (here Latin-1).
  local u="$WORK/utf8"
  mkdir -p "$u/Ärger & Co" "$u/"$'\xc4rger & co' "$u/STRASSE"
  doc "$u/Ärger & Co/Brief.doc" 1
  doc "$u/"$'\xc4rger & co/latin.doc' 2
  doc "$u/STRASSE/Öl.DOC" 3
  while IFS='|' read -r args want; do
    local -a argv
    eval "argv=($args)"
    rm -rf "$t"
    "$TREE" -n -q --report - "${argv[@]}" "$u" "$t" > "$WORK/stdout" 2> /dev/null
    check "[$args] selects" "$(printf '%b' "$want")" \
      "$(awk -F '\t' '$4 == "would convert" { print $1 }' "$WORK/stdout" | LC_ALL=C sort | paste -sd '|')"
  done << 'EOF'
--include 'ärger & co'|Ärger & Co/Brief.doc
--include 'ÄRGER*'|Ärger & Co/Brief.doc
--include 'ärger & co/*'|Ärger & Co/Brief.doc
--include '?rger & co/*'|Ärger & Co/Brief.doc|\xc4rger & co/latin.doc
--include '*.doc' --exclude 'öl.doc'|Ärger & Co/Brief.doc|\xc4rger & co/latin.doc
--include 'strasse/*'|STRASSE/Öl.DOC
EOF
}

case_suffix() {
  local s="$WORK/src" t="$WORK/out" from to
  mkdir -p "$s/sub"
  doc "$s/LETTER.DOC" 1
  doc "$s/README" 2
  doc "$s/.profile" 3
  doc "$s/a.b.c" 4
  doc "$s/sub/Minutes 1987.doc" 5
  doc "$s/trailing." 6
  "$TREE" -q --suffix .txt "$s" "$t" 2> "$WORK/stderr"
  check "status" 0 $?
  check "stderr" "" "$(cat "$WORK/stderr")"
  while IFS='|' read -r from to; do
    reference "$s/$from" "$WORK/expected"
    cmp -s "$WORK/expected" "$t/$to" || fail "'$from' did not become '$to'"
  done << 'EOF'
LETTER.DOC|LETTER.txt
README|README.txt
.profile|.profile.txt
a.b.c|a.b.txt
sub/Minutes 1987.doc|sub/Minutes 1987.txt
trailing.|trailing.txt
EOF
  check "nothing else" 6 "$(targets_in "$t" -type f | wc -l)"
  "$TREE" --suffix .txt "$s" "$t" > "$WORK/stdout"
  grep -qx 'Up to date: 6' "$WORK/stdout" || fail "targets by their new names not up to date"
  # A suffix without a period gets one; one with a period elsewhere is
  # taken as it stands.
  rm -rf "$t"
  "$TREE" -q --suffix txt "$s" "$t"
  [[ -f "$t/sub/Minutes 1987.txt" ]] || fail "suffix without a period: $(find "$t" -type f)"
  rm -rf "$t"
  "$TREE" -q --suffix '-converted.txt' "$s" "$t"
  [[ -f "$t/sub/Minutes 1987-converted.txt" ]] || fail "suffix with a period inside"

  # A temporary's name is refused on the name the target really gets.
  local s2="$WORK/src2"
  mkdir -p "$s2"
  doc "$s2/A.DOC" 1
  doc "$s2/.docconv-tree-0123456789abcdef.doc" 3
  rm -rf "$t"
  "$TREE" -q --suffix .tmp "$s2" "$t" 2> "$WORK/stderr"
  check "temporary's name: status" 1 $?
  check "temporary's name" "docconv-tree: .docconv-tree-0123456789abcdef.doc: its target's name \
is kept for the temporary files of docconv-tree" "$(cat "$WORK/stderr")"
  reference "$s2/A.DOC" "$WORK/expected"
  cmp -s "$WORK/expected" "$t/A.tmp" || fail "A.DOC alone: not converted"
  # Two documents on one target name, the second one added later with the
  # same time: neither is converted under it, each fails naming the other,
  # in every run, and the target there stays, whatever its time says.
  doc "$s2/A.WS" 2
  touch -r "$s2/A.DOC" "$s2/A.WS"
  local run shared="docconv-tree: .docconv-tree-0123456789abcdef.doc: its target's name is kept \
for the temporary files of docconv-tree
docconv-tree: A.DOC: its target 'A.tmp' would also be the target of 'A.WS'; neither is converted \
under it
docconv-tree: A.WS: its target 'A.tmp' would also be the target of 'A.DOC'; neither is converted \
under it"
  for run in first second; do
    "$TREE" --suffix .tmp "$s2" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
    check "[$run] collision status" 1 $?
    check "[$run] collision" "$shared" "$(LC_ALL=C sort "$WORK/stderr")"
    grep -qx 'Failed: 3 (its target.s name is kept for the temporary files of docconv-tree: 1, shares its target name with another file: 2)' \
      "$WORK/stdout" || fail "[$run] summary: $(cat "$WORK/stdout")"
    cmp -s "$WORK/expected" "$t/A.tmp" || fail "[$run] the target there did not stay"
  done
  "$TREE" -n --suffix .tmp "$s2" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "collision, dry run" "$(tail -n 2 <<< "$shared")" \
    "$(grep -v 'temporary files' "$WORK/stderr" | LC_ALL=C sort)"
  grep -q '^Would fail: 3 ' "$WORK/stdout" || fail "collision, dry run: $(cat "$WORK/stdout")"
  # The user chooses.
  "$TREE" --suffix .tmp --exclude '*.WS' --exclude '.*' "$s2" "$t" > "$WORK/stdout" 2>&1
  check "chosen: status" 0 $?
  grep -qx 'up to date A.DOC' "$WORK/stdout" || fail "chosen: $(cat "$WORK/stdout")"
  # With --to text, a modern text whose own name is a document's text name.
  local s3="$WORK/src3"
  mkdir -p "$s3"
  doc "$s3/B.DOC" 1
  printf 'a modern text\n' > "$s3/B.DOC.txt"
  rm -rf "$t"
  "$TREE" -q --to text "$s3" "$t" 2> "$WORK/stderr"
  check "text name shared: status" 1 $?
  check "text name shared" "2" "$(grep -c 'neither is converted under it' "$WORK/stderr")"
  check "text name shared: nothing made" "" "$(targets_in "$t" -type f)"
  # A report may not take a target's name, its new one.
  "$TREE" -q --suffix .tmp --report "$t/A.tmp" "$s2" "$t" 2> "$WORK/stderr"
  check "report on a renamed target: status" 2 $?
  grep -q "it would take the place of the target 'A.tmp'" "$WORK/stderr" ||
    fail "report on a renamed target: $(cat "$WORK/stderr")"
}

# One document as SOURCE, into a file and into a folder, with the same
# guarantees; what would lose it is refused.
case_single() {
  local d="$WORK/docs" t="$WORK/out" name="My letter to the bank.doc"
  mkdir -p "$d" "$t"
  doc "$d/$name" 1
  doc "$d/-dash.doc" 2
  touch -d '1987-03-14 10:00:03.25' "$d/$name"
  local before
  before=$(snapshot "$d")
  reference "$d/$name" "$WORK/expected"
  local target into
  while IFS='|' read -r into target; do
    rm -rf "$t" && mkdir -p "$t"
    local -a argv
    eval "argv=($into)"
    (cd "$d" && "$TREE" "${argv[@]}") > "$WORK/stdout" 2> "$WORK/stderr"
    check "[$into] status" 0 $?
    check "[$into] stderr" "" "$(cat "$WORK/stderr")"
    check "[$into] converted" "${argv[-2]}" "$(converted "$WORK/stdout")"
    reference "$d/${argv[-2]##*/}" "$WORK/expected"
    cmp -s "$WORK/expected" "$target" || fail "[$into] target differs: $target"
    check "[$into] times kept" "$(stat -c %y -- "$d/${argv[-2]##*/}")" "$(stat -c %y -- "$target")"
    check "[$into] nothing else" 1 "$(find "$t" -type f | wc -l)"
    check "[$into] documents unchanged" "$before" "$(snapshot "$d")"
    (cd "$d" && "$TREE" "${argv[@]}") > "$WORK/stdout"
    grep -qx 'Up to date: 1' "$WORK/stdout" || fail "[$into] not up to date when run again"
  done << EOF
'$name' '$t/letter.txt'|$t/letter.txt
'$name' '$t'|$t/$name
'$name' '$t/'|$t/$name
--suffix .txt '$name' '$t'|$t/My letter to the bank.txt
-- -dash.doc '$t/-dash.txt'|$t/-dash.txt
'$d/$name' '$WORK/out/../out/x.txt'|$t/x.txt
EOF
  # Converted beside itself; and beside itself under its name in capitals,
  # a new file where the file system does not fold case.
  (cd "$d" && "$TREE" -q "$name" letter.txt)
  check "beside itself: status" 0 $?
  cmp -s "$WORK/expected" "$d/letter.txt" || fail "beside itself: target differs"
  rm "$d/letter.txt"
  (cd "$d" && "$TREE" -q "$name" "MY LETTER TO THE BANK.DOC")
  check "in capitals: status" 0 $?
  cmp -s "$WORK/expected" "$d/MY LETTER TO THE BANK.DOC" || fail "in capitals: target differs"
  rm "$d/MY LETTER TO THE BANK.DOC"

  # A target gets its name only once complete: killed just before, the
  # earlier target is whole, and the next run removes what was left.
  echo "earlier conversion" > "$t/letter.txt"
  touch -d '1980-01-02' "$t/letter.txt"  # older than its document: no edit of the user's
  DOCCONV_TREE_TEST_PAUSE="name:$d/$name" DOCCONV_TREE_TEST_NO_TMPFILE=1 \
    "$TREE" -q "$d/$name" "$t/letter.txt" &
  local pid=$!
  wait_stopped "$pid" || return
  kill -KILL "$pid"
  wait "$pid" 2> /dev/null
  check "killed: earlier target whole" "earlier conversion" "$(cat "$t/letter.txt")"
  "$TREE" -q "$d/$name" "$t/letter.txt"
  check "after a kill: status" 0 $?
  cmp -s "$WORK/expected" "$t/letter.txt" || fail "after a kill: target differs"
  check "after a kill: no temporary" "" "$(find "$t" -name '.docconv-tree-*')"

  # Refused before any work, the document untouched.
  ln "$d/$name" "$d/hard link.doc"
  ln -s "$name" "$d/soft link.doc"
  mkfifo "$d/pipe"
  doc "$d/.docconv-tree-0123456789abcdef.tmp" 3
  before=$(snapshot "$d")
  local args
  while IFS= read -r args; do
    local -a argv
    eval "argv=($args)"
    (cd "$d" && "$TREE" "${argv[@]}") > /dev/null 2> "$WORK/stderr"
    check "refuse [$args]" 2 $?
    [[ -s $WORK/stderr ]] || fail "refusal of [$args] gives no message"
  done << EOF
'$name' '$name'
-n '$name' 'MY LETTER TO THE BANK.DOC'
'$name' .
'$name' '$d'
'$name' 'hard link.doc'
'$name' 'soft link.doc'
'soft link.doc' '$name'
'$name' pipe
'$name' /dev/null
'$name' 'no such folder/x.txt'
'$name' 'new folder/'
--suffix .txt '$name' x.txt
--report '$name' '$name' x.txt
--report '$t/x.txt' '$name' '$t/x.txt'
.docconv-tree-0123456789abcdef.tmp x.txt
EOF
  check "documents unchanged" "$before" "$(snapshot "$d")"
  [[ ! -e $d/x.txt && ! -e "$d/new folder" ]] || fail "a refused run made something"
}

# Bad values are refused with exit 2, naming the option, before any work.
case_badinput() {
  local s="$WORK/src" t="$WORK/out" option value
  mkdir -p "$s"
  doc "$s/one.doc" 1
  while IFS='|' read -r option value; do
    "$TREE" "$option" "$value" "$s" "$t" > /dev/null 2> "$WORK/stderr"
    check "[$option '$value'] status" 2 $?
    grep -q -- "^docconv-tree: $option '" "$WORK/stderr" ||
      fail "[$option '$value'] message does not name the option: $(cat "$WORK/stderr")"
    [[ ! -e $t ]] || fail "[$option '$value'] made the target folder"
  done << 'EOF'
--include|
--exclude|
--include|old/
--suffix|
--suffix|.t/xt
--suffix|/
EOF
  "$TREE" --suffix "$(head -c 300 /dev/zero | tr '\0' x)" "$s" "$t" > /dev/null 2>&1
  check "a suffix longer than any name" 2 $?
  "$TREE" --include=x --suffix > /dev/null 2> "$WORK/stderr"
  check "--suffix without a value" 2 $?
  grep -q "option '--suffix' needs an argument" "$WORK/stderr" || fail "$(cat "$WORK/stderr")"
}

# Files that are no documents: a program, a picture, a modern note, a
# file converted already, beside two documents (one a plain CR LF letter).
# Copied as they are by default, left out with --others skip, converted
# with --others convert.
case_others() {
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s/Programs"
  doc "$s/LETTER.DOC" 1
  printf 'Dear Ann,\r\nthe meeting is on Monday.\r\n' > "$s/letter.txt"
  head -c 5000 /bin/ls > "$s/Programs/LS.EXE" && chmod 755 "$s/Programs/LS.EXE"
  printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR' > "$s/logo.png"
  printf 'A note in UTF-8: caf\xc3\xa9\n' > "$s/note.txt"
  reference "$s/LETTER.DOC" "$s/CONV.TXT"
  touch -d '1990-05-05 05:05:05' "$s/logo.png"
  local before copies="CONV.TXT Programs/LS.EXE logo.png note.txt"
  before=$(snapshot "$s")
  (umask 022 && exec "$TREE" --report "$WORK/r.tsv" "$s" "$t") > "$WORK/stdout" 2> "$WORK/stderr"
  check "copy: status" 0 $?
  check "copy: listed" "copied    CONV.TXT (converted)
copied    Programs/LS.EXE (binary)
copied    logo.png (binary)
copied    note.txt (text)" "$(grep '^copied' "$WORK/stdout" | LC_ALL=C sort)"
  grep -qx 'Copied: 4 (binary: 2, converted: 1, text: 1)' "$WORK/stdout" ||
    fail "copy: summary: $(cat "$WORK/stdout")"
  local f
  for f in $copies; do cmp -s "$s/$f" "$t/$f" || fail "copy: $f is no copy"; done
  for f in LETTER.DOC letter.txt; do
    reference "$s/$f" "$WORK/expected"
    cmp -s "$WORK/expected" "$t/$f" || fail "copy: $f not converted"
  done
  check "copy: a program keeps its bits" 755 "$(stat -c %a "$t/Programs/LS.EXE")"
  check "copy: dates kept" "$(stat -c %Y "$s/logo.png")" "$(stat -c %Y "$t/logo.png")"
  check "copy: report" "Programs/LS.EXE	5000	binary	copied
letter.txt	$(stat -c %s "$s/letter.txt")	document	Conversion Complete" \
    "$(grep -e '^Programs/LS.EXE' -e '^letter.txt' "$WORK/r.tsv" | cut -f 1-4)"
  "$TREE" "$s" "$t" > "$WORK/stdout"
  grep -qx 'Up to date: 6' "$WORK/stdout" || fail "copy: run again: $(cat "$WORK/stdout")"
  touch "$t/note.txt"
  "$TREE" "$s" "$t" > "$WORK/stdout"
  check "copy: an edited copy" "edited    note.txt" "$(grep '^edited' "$WORK/stdout")"
  "$TREE" -n "$s" "$WORK/none" > "$WORK/stdout"
  check "copy: dry run" "would copy logo.png (binary)" "$(grep 'logo.png' "$WORK/stdout")"

  # With --to text, copies keep their names; a file converted already is
  # made readable too, by its own rules.
  "$TREE" -q --to text "$s" "$WORK/text"
  check "text: names" "CONV.TXT.txt LETTER.DOC.txt Programs/LS.EXE letter.txt.txt logo.png note.txt" \
    "$(targets_in "$WORK/text" -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

  "$TREE" --others skip "$s" "$WORK/skipped" > "$WORK/stdout"
  check "skip: status" 0 $?
  check "skip: listed" "left out  Programs/LS.EXE (binary)" "$(grep 'LS.EXE' "$WORK/stdout")"
  grep -qx 'Left out: 4 (binary: 2, converted: 1, text: 1)' "$WORK/stdout" ||
    fail "skip: summary: $(cat "$WORK/stdout")"
  check "skip: targets" "LETTER.DOC letter.txt" \
    "$(targets_in "$WORK/skipped" -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

  "$TREE" -q --others convert "$s" "$WORK/converted"
  reference "$s/Programs/LS.EXE" "$WORK/expected"
  cmp -s "$WORK/expected" "$WORK/converted/Programs/LS.EXE" || fail "convert: the program not converted"

  # One file as SOURCE, by the same rules.
  "$TREE" "$s/Programs/LS.EXE" "$WORK/ls" > "$WORK/stdout"
  check "one program: said" "copied    $s/Programs/LS.EXE (binary)" "$(grep '^copied' "$WORK/stdout")"
  cmp -s "$s/Programs/LS.EXE" "$WORK/ls" || fail "one program: no copy"
  "$TREE" "$s/logo.png" - > "$WORK/logo" 2> "$WORK/stderr"
  cmp -s "$s/logo.png" "$WORK/logo" || fail "a picture to standard output: no copy"
  check "a picture to standard output: said" \
    "docconv-tree: $s/logo.png: copied as it is (binary)" "$(cat "$WORK/stderr")"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# What a dry run says against what the run then does, on one tree of every
# outcome: the dry run's summary is the run's line for line, its listing
# the run's with "would" before each verb, and the lines of each add up to
# the files walked. Each row is a run's options; it runs twice, so that the
# second pair meets targets up to date and one edited since.
case_counts() {
  local s="$WORK/src" t
  mkdir -p "$s/Programs" "$s/old"
  local i
  for ((i = 0; i < 5; ++i)); do doc "$s/LETTER$i.DOC" "$i"; done
  doc "$s/old/MEMO.DOC" 6
  doc "$s/MEMO.BAK" 7
  doc "$s/MEMO.DOC" 8
  printf 'GIF89a\x01\x00\x01\x00\x00\x00\x00' > "$s/Programs/logo.gif"
  printf '\x7fELF\x02\x01\x01\x00' > "$s/Programs/tool"
  printf 'a modern text\n' > "$s/notes.md"
  ln -s LETTER0.DOC "$s/link.doc"
  # The run's words, for the dry run's: "would convert" for "converted".
  as_run() {
    sed -E -e 's/^Would convert:/Converted:/' -e 's/^Would copy:/Copied:/' \
      -e 's/^Would fail:/Failed:/' -e 's/^Would skip:/Skipped:/' \
      -e 's/^Would leave out:/Left out:/' -e 's/^would convert /converted /' \
      -e 's/^would copy /copied    /' -e 's/^would skip /skipped   /' \
      -e 's/^would leave out /left out  /' -e 's/^(Converted: [0-9]+ \([^ ]+ [^ ]+) in .*\)$/\1)/'
  }
  adds_up() {  # adds_up WHAT OUT
    local sum
    sum=$(awk -F '[:( ]+' '/^(Converted|Copied|Up to date|Newer|Edited|Conflicts|Failed|Skipped|Left out|Would [a-z ]+):/ {
      for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+$/) { n += $i; break } } END { print n }' "$2")
    check "$1: the lines add up" "$(sed -n 's/^Files: //p' "$2")" "$sum"
  }
  local args
  while IFS= read -r args; do
    local -a argv
    eval "argv=($args)"
    t="$WORK/out"
    rm -rf "$t"
    local pass
    for pass in first second; do
      "$TREE" -n "${argv[@]}" "$s" "$t" > "$WORK/dry" 2> "$WORK/dry.err"
      local dry=$?
      "$TREE" "${argv[@]}" "$s" "$t" > "$WORK/real" 2> "$WORK/real.err"
      local real=$?
      check "[$args] $pass: exit status" "$real" "$dry"
      check "[$args] $pass: summary" \
        "$(sed -n '/^[A-Z][a-z ]*: /p' "$WORK/real" | sed -E 's/^(Converted: [0-9]+ \([^ ]+ [^ ]+) in .*\)$/\1)/')" \
        "$(sed -n '/^[A-Z][a-z ]*: /p' "$WORK/dry" | as_run)"
      check "[$args] $pass: listing" "$(grep -v '^[A-Z][a-z ]*: ' "$WORK/real" | LC_ALL=C sort)" \
        "$(grep -v '^[A-Z][a-z ]*: ' "$WORK/dry" | as_run | LC_ALL=C sort)"
      check "[$args] $pass: failures" "$(LC_ALL=C sort "$WORK/real.err")" "$(LC_ALL=C sort "$WORK/dry.err")"
      adds_up "[$args] $pass" "$WORK/real"
      adds_up "[$args] $pass, dry" "$WORK/dry"
      # A target edited since, for the second pass.
      [[ $pass == first && -f "$t/LETTER1.DOC" ]] && touch -d '+1 hour' "$t/LETTER1.DOC"
    done
  done << 'EOF'

--others skip
--others convert
--exclude 'old' --include '*.DOC' --include '*.gif'
--suffix txt
--to text
--force
EOF
  # The counts of one such run, as the manual says they add up.
  rm -rf "$t"
  "$TREE" --suffix txt --exclude old "$s" "$t" > "$WORK/real" 2> /dev/null
  check "the summary" "Copied: 3 (binary: 2, text: 1)
Up to date: 0
Failed: 2 (shares its target name with another file: 2)
Skipped: 1 (symbolic link: 1)
Left out: 1
Files: 12" "$(sed -n '/^Converted: /,$p' "$WORK/real" | tail -n +2)"
  grep -q '^Converted: 5 (' "$WORK/real" || fail "converted: $(cat "$WORK/real")"
  # A dry run writes no file: its report goes to standard output alone.
  "$TREE" -n --report "$WORK/r.tsv" "$s" "$t" > /dev/null 2> "$WORK/stderr"
  check "dry run's report to a file: status" 2 $?
  check "dry run's report to a file" "docconv-tree: cannot write the report '$WORK/r.tsv': a dry \
run writes no file; --report - gives its report on standard output" "$(cat "$WORK/stderr")"
  [[ ! -e $WORK/r.tsv ]] || fail "a dry run wrote its report"
  "$TREE" -n -q --report - "$s" "$t" > "$WORK/stdout"
  check "dry run's report" "would convert" "$(awk -F '\t' '$1 == "MEMO.DOC" { print $4 }' "$WORK/stdout")"
  check "dry run's report: a copy" "up to date" \
    "$(awk -F '\t' '$1 == "notes.md" { print $4 }' "$WORK/stdout")"
}

# One document from a stream: what it read is its size, and its target
# gets what a new file gets (0666 less the umask), as one given by name.
# In text mode, a stream that is no document and no text is refused.
case_streams() {
  local d="$WORK/docs"
  mkdir -p "$d"
  doc "$d/LETTER.DOC" 5
  local size
  size=$(stat -c %s "$d/LETTER.DOC")
  (umask 022 && cat "$d/LETTER.DOC" | "$TREE" -q --report - - "$WORK/piped.txt" > "$WORK/stdout")
  check "piped: status" 0 $?
  check "piped: the bytes read" "$size" "$(awk -F '\t' '$1 == "-" { print $2 }' "$WORK/stdout")"
  check "piped: mode" 644 "$(stat -c %a "$WORK/piped.txt")"
  (umask 027 && "$TREE" -q - "$WORK/piped2.txt" < "$d/LETTER.DOC")
  check "redirected: mode" 640 "$(stat -c %a "$WORK/piped2.txt")"
  printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR' > "$d/LOGO.PNG"
  "$TREE" --to text "$d/LOGO.PNG" - > "$WORK/stdout" 2> "$WORK/stderr"
  check "a picture as text: status" 1 $?
  check "a picture as text: nothing written" "" "$(cat "$WORK/stdout")"
  check "a picture as text" "docconv-tree: $d/LOGO.PNG: is no document and no text (binary): no \
readable text to write" "$(cat "$WORK/stderr")"
  "$TREE" "$d/LOGO.PNG" - > "$WORK/stdout" 2> /dev/null
  check "a picture in target mode: copied" "$(cat "$d/LOGO.PNG" | od -An -tx1)" "$(od -An -tx1 < "$WORK/stdout")"
  printf 'a modern text\n' > "$d/notes.md"
  check "a modern text as text" "a modern text" "$("$TREE" --to text "$d/notes.md" - 2> /dev/null)"
}

# A file that changes while it is read is no conversion, whatever it is: it
# fails, no target is named for it, and a run again converts it.
case_changing() {
  local s="$WORK/src" t="$WORK/out" name way
  mkdir -p "$s"
  head -c 16777216 /dev/urandom > "$s/BLOB.BIN"
  for ((i = 0; i < 20000; ++i)); do printf 'Line %d of a documen\xf4 \x8d\nwith a hard end\r\n' "$i"; done > "$s/BIG.DOC"
  for way in "" "--to text"; do
    for name in BLOB.BIN BIG.DOC; do
      rm -rf "$t"
      cp -p "$s/$name" "$WORK/original"
      # shellcheck disable=SC2086
      DOCCONV_TREE_TEST_PAUSE="read:$name" "$TREE" -j 1 $way "$s" "$t" > "$WORK/stdout" \
        2> "$WORK/stderr" &
      local pid=$!
      wait_stopped "$pid" || return
      truncate -s 100000 "$s/$name"
      kill -CONT "$pid"
      wait "$pid"
      check "[$way] $name: status" 1 $?
      check "[$way] $name" "docconv-tree: $name: changed while it was read" "$(cat "$WORK/stderr")"
      check "[$way] $name: no target" "" "$(cd "$t" && find . -name "$name*")"
      check "[$way] $name: no temporary" "" "$(find "$t" -name '.docconv-tree-*')"
      # shellcheck disable=SC2086
      "$TREE" -q $way "$s" "$t"
      check "[$way] $name: run again" 0 $?
      [[ -n $(cd "$t" && find . -name "$name*") ]] || fail "[$way] $name: not converted when run again"
      mv "$WORK/original" "$s/$name"
    done
  done
}

run_case
