#!/usr/bin/env bash
# docconv-tree --search, checked against grep: for a table of English and
# German words of the corpus, in any case and with accents added, the
# documents found are those whose text grep -rliw finds; the index follows
# a document changed, gone and removed; the words are marked in each hit,
# the title is the text's first line, the best come first and --limit
# holds; the records of several folders are read as one; and the index
# and the record pass FTS5's integrity-check and SQLite's integrity_check
# after a run killed with SIGKILL and run again.
# Usage: tree_search_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR EXAMPLES_DIR
# Cases: grep words incremental below kill. Exit 77 is a skip.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4
EXAMPLES=$(realpath -- "$5")

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

# grep's letters are the locale's: UTF-8, as the tokenizer's.
export LC_ALL=C.UTF-8

# The texts of a tree that hold a word, as grep finds them, by path.
grep_texts() {  # grep_texts TREE WORD
  (cd "$1" && grep -rliw --exclude="$RECORD*" --exclude="$AID" -- "$2" . | sed 's|^\./||' | sort)
}

# The paths of the hits of a search, as many as there are.
search_paths() {  # search_paths TREE WORDS
  "$TREE" --search "$2" --limit 1000000 "$1" | cut -f 1 | sort
}

corpus_texts() {  # corpus_texts TEXT_TREE
  local corpus=("$CORPUS"/doc*.bin)
  [[ -e ${corpus[0]} ]] || skip "the corpus is not at $CORPUS"
  mkdir -p "$WORK/src"
  cp "${corpus[@]}" "$WORK/src/"
  cp -R "$EXAMPLES/archive" "$WORK/src/archive"
  "$TREE" -q --to text "$WORK/src" "$1" 2> /dev/null || fail "the run into text"
}

case_grep() {
  local t="$WORK/text"
  corpus_texts "$t"
  # The word searched for, and the word grep looks for: the same in
  # another case, or without its accents, which the index folds.
  local table=(
    "disk disk" "DISK disk" "Memory memory" "printer printer" "System system"
    "the the" "meeting meeting" "Club club" "Diskette diskette" "Datei datei"
    "BETRIEBSSYSTEM betriebssystem" "Spéicher speicher" "DRÜCKER drucker" "rechner rechner"
    "und und" "nowordlikethis nowordlikethis")
  local row query word expected
  for row in "${table[@]}"; do
    read -r query word <<< "$row"
    expected=$(grep_texts "$t" "$word")
    check "--search $query" "$expected" "$(search_paths "$t" "$query")"
    [[ -n $expected || $word == nowordlikethis ]] || fail "'$word' is in no text of the corpus"
  done
  # Two words: the texts that hold both.
  check "--search 'disk memory'" \
    "$(comm -12 <(grep_texts "$t" disk) <(grep_texts "$t" memory))" \
    "$(search_paths "$t" "disk memory")"
  # The access copies are indexed by their text, not their markup: the
  # same documents are found, and none by a word of the markup alone.
  local h="$WORK/html"
  "$TREE" -q --to html "$WORK/src" "$h" 2> /dev/null || fail "the run into html"
  for row in "${table[@]}"; do
    read -r query word <<< "$row"
    check "--search $query in the access copies" "$(search_paths "$t" "$query" | sed 's/\.txt$/.html/')" \
      "$(search_paths "$h" "$query")"
  done
  check "--search of a word of the markup" "" "$(search_paths "$h" "charset")"
}

case_words() {
  local s="$WORK/src" t="$WORK/text"
  mkdir -p "$s"
  # A modern text, copied as it is, and a DOS text in code page 850: both
  # readable, so both indexed.
  printf 'Übersicht der Disketten\nDie Größe jeder Diskette.\n' > "$s/notes.txt"
  printf 'Inhalt: \x9aber die Drucker und ihre Gr\x94\xe1e.\r\n' > "$s/DRUCKER.TXT"
  printf 'Th\xe5 clu\xe2 meetin\xe7 \x8d\nis i\xee April.\r\nA meeting, a meeting, a meetin\xe7.\r\n' \
    > "$s/MEETING.DOC"
  printf 'Th\xe5 meetin\xe7 of th\xe5 club.\r\n' > "$s/OTHER.DOC"
  "$TREE" -q --to text --charset cp850 "$s" "$t" || fail "the run"
  local cases=(
    "ubersicht|notes.txt"
    "ÜBERSICHT|notes.txt"
    "größe|DRUCKER.TXT.txt notes.txt"
    "GROSSE|"
    "über drucker|DRUCKER.TXT.txt"
    "and|"
    "NEAR|"
    "-x|"
    "a*|MEETING.DOC.txt"
  )
  local c words expected
  for c in "${cases[@]}"; do
    IFS='|' read -r words expected <<< "$c"
    check "--search '$words'" "$expected" "$(search_paths "$t" "$words" | tr '\n' ' ' | sed 's/ $//')"
  done
  # Best first: the document that says it three times; the words marked,
  # the title its first line.
  "$TREE" --search meeting "$t" > "$WORK/hits"
  check "status" 0 $?
  check "hits" "MEETING.DOC.txt	The club meeting is in April.	The club [meeting] is in April. A [meeting], a [meeting], a [meeting].
OTHER.DOC.txt	The meeting of the club.	The [meeting] of the club." "$(cat "$WORK/hits")"
  check "--limit 1" "MEETING.DOC.txt" "$("$TREE" --search meeting --limit 1 "$t" | cut -f 1)"
  "$TREE" --search nowhere "$t" > "$WORK/out" 2>&1
  check "none found: status" 1 $?
  check "none found: output" "" "$(cat "$WORK/out")"
  # What cannot be searched: exit 2, said.
  "$TREE" --search ' ' "$t" > "$WORK/out" 2>&1
  check "no words: status" 2 $?
  mkdir "$WORK/empty"
  "$TREE" --search meeting "$WORK/empty" > "$WORK/out" 2>&1
  check "no record: status" 2 $?
  "$TREE" -q "$s" "$WORK/target"
  "$TREE" --search meeting "$WORK/target" > "$WORK/out" 2>&1
  check "a target-format record: status" 2 $?
  check "a target-format record: message" \
    "docconv-tree: the records in '$WORK/target' index no text: a run with --to text or --to html makes the index" \
    "$(cat "$WORK/out")"
  "$TREE" --search meeting -q "$t" > "$WORK/out" 2>&1
  check "an option of a run: status" 2 $?
}

case_incremental() {
  local s="$WORK/src" t="$WORK/text"
  mkdir -p "$s/letters"
  printf 'Th\xe5 sprin\xe7 meetin\xe7.\r\n' > "$s/letters/SPRING.DOC"
  printf 'Th\xe5 autum\xee letter.\r\n' > "$s/letters/AUTUMN.DOC"
  "$TREE" -q --to text "$s" "$t" || fail "first run"
  check "before" "letters/SPRING.DOC.txt" "$(search_paths "$t" spring)"
  printf 'Th\xe5 sprin\xe7 fair.\r\n' > "$s/letters/SPRING.DOC"
  touch -d '1 hour ago' "$s/letters/SPRING.DOC"
  "$TREE" -q --to text "$s" "$t" || fail "run again"
  check "replaced: the old word" "" "$(search_paths "$t" meeting)"
  check "replaced: the new word" "letters/SPRING.DOC.txt" "$(search_paths "$t" fair)"
  rm "$s/letters/AUTUMN.DOC"
  "$TREE" -q --to text "$s" "$t"
  check "gone: its target kept, and found" "letters/AUTUMN.DOC.txt" "$(search_paths "$t" autumn)"
  "$TREE" -q --to text --delete "$s" "$t"
  check "removed: found no more" "" "$(search_paths "$t" autumn)"
  check "one row a text" 1 "$(sqlite3 "$t/$RECORD" 'SELECT count(*) FROM texts')"
  check "integrity-check" "" \
    "$(sqlite3 "$t/$RECORD" "INSERT INTO texts(texts) VALUES('integrity-check')" 2>&1)"
}

case_below() {
  local s="$WORK/src" t="$WORK/text"
  mkdir -p "$s/disk1" "$s/disk2"
  printf 'Th\xe5 clu\xe2 meetin\xe7.\r\n' > "$s/disk1/A.DOC"
  printf 'Anothe\xf2 meetin\xe7.\r\n' > "$s/disk2/B.DOC"
  # Each folder a run of its own, as on several machines.
  "$TREE" -q --to text "$s/disk1" "$t/disk1" || fail "disk1"
  "$TREE" -q --to text "$s/disk2" "$t/disk2" || fail "disk2"
  check "both records" "disk1/A.DOC.txt
disk2/B.DOC.txt" "$(search_paths "$t" meeting)"
  check "one of them" "disk1/A.DOC.txt" "$(search_paths "$t" club)"
  # In a bag, the payload's paths.
  "$TREE" -q --bag --to text "$s" "$WORK/bag" || fail "the bag"
  check "a bag" "data/disk1/A.DOC.txt" "$(search_paths "$WORK/bag" club)"
}

case_kill() {
  local s="$WORK/src" t="$WORK/text" i
  mkdir -p "$s"
  for ((i = 0; i < 40; ++i)); do doc "$s/D$i.DOC" "$i"; done
  # Stopped as it reads one document, half the others named, then killed:
  # what the record committed stays; the targets named since are found
  # up to date and recorded (their texts read for the index), the rest
  # converted.
  DOCCONV_TREE_TEST_PAUSE=read:D20.DOC "$TREE" -q -j 2 --to text "$s" "$t" 2> /dev/null &
  local pid=$!
  wait_stopped "$pid"
  kill -KILL "$pid"
  wait "$pid" 2> /dev/null
  "$TREE" -q --to text "$s" "$t" 2> /dev/null || fail "the run again"
  check "FTS5 integrity-check" "" \
    "$(sqlite3 "$t/$RECORD" "INSERT INTO texts(texts) VALUES('integrity-check')" 2>&1)"
  check "integrity_check" "ok" "$(sqlite3 "$t/$RECORD" 'PRAGMA integrity_check' 2>&1)"
  check "a text each" "$(find "$t" -name '*.txt' | wc -l)" \
    "$(sqlite3 "$t/$RECORD" 'SELECT count(*) FROM text_keys')"
  local word
  for word in the disk and; do
    check "--search $word" "$(grep_texts "$t" "$word")" "$(search_paths "$t" "$word")"
  done
}

run_case
