#!/usr/bin/env bash
# The record of conversions as docconv-tree keeps it: every row of the table
# of what a run again decides, in both formats, with and without the
# record's entry, with --force, --checksum, --delete and -n; the window of
# a document read just after it was written; a run killed between a
# target's name and its record; two runs into one target folder at once;
# records that cannot be written, a full disk, files that are no record;
# the checksums against sha256sum; --verify; options that give a file
# another target since; and no record for one document or a stream.
# Usage: tree_record_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR
# Cases: table_target table_text racy crash together unwritable full corrupt
# checksums verify options single. Exit 77 is a skip.
set -uo pipefail

CASE=$1
# shellcheck source=tests/skip_lib.sh
source "$(dirname "$0")/skip_lib.sh"

# The full disk is a small tmpfs, mounted in a private mount namespace so
# that it goes away with the test.
# shellcheck source=tests/mount_namespace.sh
source "$(dirname "$0")/mount_namespace.sh"
if [[ $CASE == full ]]; then
  in_private_mount_namespace "$CASE" "to mount a small tmpfs as a full disk" "$@"
fi

TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

command -v sqlite3 > /dev/null || skip "sqlite3 is missing (apt-get install sqlite3)"

# A query on the record of a target tree, read-only, its columns joined by
# '|'.
query() {  # query TARGET SQL
  sqlite3 -readonly -batch -separator '|' "$1/$RECORD" "$2"
}

# A file's modification time in nanoseconds, as the record keeps it.
mtime_ns() {  # mtime_ns FILE
  local t
  t=$(stat -c %.9Y -- "$1")
  echo "${t/./}"
}

sha() { sha256sum < "$1" | cut -d ' ' -f 1; }

# Standard error without the warnings of readable text on odd documents,
# which are no concern of the record's.
no_warnings() {  # no_warnings FILE
  grep -v '^docconv-tree: [^:]*: warning: ' "$1"
}

# A letter of the file in the other case, at its last lowercase letter: the
# same size, and still what it was (a document stays a document, a
# conversion a conversion). Its times are left to the caller.
flip_letter() {  # flip_letter FILE
  local at letter
  at=$(LC_ALL=C grep -abo '[a-z]' -- "$1" | tail -n 1 | cut -d : -f 1)
  [[ -n $at ]] || {
    fail "no letter to change in $1"
    return
  }
  letter=$(dd if="$1" bs=1 skip="$at" count=1 status=none)
  printf '%s' "${letter^^}" | dd of="$1" bs=1 seek="$at" count=1 conv=notrunc status=none
}

# A change of content that keeps the file's size and times, which only a
# look at its content finds.
restore_changed() {  # restore_changed FILE
  touch -r "$1" "$WORK/times.ref"
  flip_letter "$1"
  touch -r "$WORK/times.ref" "$1"
}

# What a file is now: its inode, size, time and content, or "missing".
state_of() {  # state_of FILE
  if [[ -e $1 ]]; then
    echo "$(stat -c '%i %s %y' -- "$1") $(sha "$1")"
  else
    echo missing
  fi
}

# What the conversion of a document gives now, in the format of FORMAT
# (target or text).
fresh_conversion() {  # fresh_conversion DOCUMENT OUT
  if [[ $FORMAT == text ]]; then
    "$TREE" --to text "$1" - > "$2" 2> /dev/null
  else
    reference "$1" "$2"
  fi
}

# The target of a document's path, in the format of FORMAT.
target_of() {  # target_of REL
  if [[ $FORMAT == text ]]; then echo "$1.txt"; else echo "$1"; fi
}

format_options() {
  if [[ $FORMAT == text ]]; then echo "--to text"; fi
}

# A path's files row in the record, as the columns the table checks.
FILES_COLUMNS="size, mtime_ns, sha256, CAST(target AS TEXT), target_size, target_mtime_ns,
  target_sha256, racy, run"
files_row() {  # files_row TARGET REL
  query "$1" "SELECT $FILES_COLUMNS FROM files WHERE path = CAST('$2' AS BLOB) AND format = '$FORMAT'"
}

# The files row a conversion of REL by run RUN makes of the files as they
# are now, not racy.
row_on_disk() {  # row_on_disk SOURCE TARGET REL RUN
  local d="$1/$3" target
  target=$(target_of "$3")
  echo "$(stat -c %s -- "$d")|$(mtime_ns "$d")|$(sha "$d")|$target|$(stat -c %s -- "$2/$target")|$(mtime_ns "$2/$target")|$(sha "$2/$target")|0|$4"
}

# ---- The decision table ----

# Each row of the table is a document, named for what happens to it and to
# its target between the first run and the next. A document is left as it
# was (same), rewritten longer with a later time (later), changed in place
# with an earlier time (earlier), changed with its size and time kept
# (restored: touch -r), or removed (gone); its target is left as it was
# (same), edited (changed: a line added, its time now), removed (missing),
# or changed with its size and time kept (restored).
DOCUMENT_WAYS="same later earlier restored gone"
TARGET_WAYS="same changed missing restored"

make_table_tree() {  # make_table_tree SOURCE
  local i=0 d t
  mkdir -p "$1"
  for d in $DOCUMENT_WAYS; do
    for t in $TARGET_WAYS; do
      doc "$1/$d-$t.doc" "$i"
      i=$((i + 1))
    done
  done
  # Old: the quick check decides, not the window of a document read just
  # after it was written (see the case racy).
  touch -d '1990-01-01 12:00:00' "$1"/*.doc
}

change_table_tree() {  # change_table_tree SOURCE TARGET
  local d t rel target
  for d in $DOCUMENT_WAYS; do
    for t in $TARGET_WAYS; do
      rel="$d-$t.doc"
      target="$2/$(target_of "$rel")"
      case $d in
        later)
          printf 'Added later.\r\n' >> "$1/$rel"
          touch -d '1991-01-01 12:00:00' "$1/$rel"
          ;;
        earlier)
          flip_letter "$1/$rel"
          touch -d '1989-01-01 12:00:00' "$1/$rel"
          ;;
        restored) restore_changed "$1/$rel" ;;
        gone) rm "$1/$rel" ;;
      esac
      case $t in
        changed) printf 'Seen 1990.\r\n' >> "$target" ;;
        missing) rm "$target" ;;
        restored) restore_changed "$target" ;;
      esac
    done
  done
}

# What the next run decides for each row, by how it runs: with the record
# (record), with --checksum, with --force, with --delete, with --checksum
# and --delete, and with the record removed, so that the times decide
# (times; '-' where the row is not listed at all, as a document gone
# without a record is unknown). C:D:T is a conflict, D and T saying what
# changed of the document and of the target: s for size and time, t for
# time alone, c for content (found by --checksum). A restored file is found
# by --checksum alone: without it, a restored document is up to date, and a
# restored target is as recorded, so --delete removes one whose document is
# gone, and a document changed since converts over it.
TABLE='row|record|checksum|force|delete|checksum delete|times
same-same|up to date|up to date|converted|up to date|up to date|up to date
same-changed|edited|edited|converted|edited|edited|newer
same-missing|converted|converted|converted|converted|converted|converted
same-restored|up to date|edited|converted|up to date|edited|up to date
later-same|converted|converted|converted|converted|converted|converted
later-changed|C:s:s|C:s:s|converted|C:s:s|C:s:s|newer
later-missing|converted|converted|converted|converted|converted|converted
later-restored|converted|C:s:c|converted|converted|C:s:c|converted
earlier-same|converted|converted|converted|converted|converted|newer
earlier-changed|C:t:s|C:t:s|converted|C:t:s|C:t:s|newer
earlier-missing|converted|converted|converted|converted|converted|converted
earlier-restored|converted|C:t:c|converted|converted|C:t:c|newer
restored-same|up to date|converted|converted|up to date|converted|up to date
restored-changed|edited|C:c:s|converted|edited|C:c:s|newer
restored-missing|converted|converted|converted|converted|converted|converted
restored-restored|up to date|C:c:c|converted|up to date|C:c:c|up to date
gone-same|gone|gone|gone|removed|removed|-
gone-changed|gone, edited|gone, edited|gone, edited|gone, edited|gone, edited|-
gone-missing|gone|gone|gone|removed|removed|-
gone-restored|gone|gone, edited|gone|removed|gone, edited|-'

changes_word() {  # changes_word s|t|c
  case $1 in
    s) echo "size and time" ;;
    t) echo "time" ;;
    c) echo "content" ;;
  esac
}

conflict_line() {  # conflict_line REL D T
  echo "docconv-tree: $1: its document and its target both changed since its conversion \
(document: $(changes_word "$2"); target: $(changes_word "$3")); the target is kept, --force \
converts over it"
}

# The listing's word for a row's outcome, in a run or a dry run.
listed_word() {  # listed_word OUTCOME DRY
  if [[ $2 == dry ]]; then
    case $1 in
      converted) echo "would convert" && return ;;
      removed) echo "would remove" && return ;;
    esac
  fi
  echo "$1"
}

# The summary a run (or a dry run) gives for the outcomes of the rows,
# without the bytes and times of its first line.
expected_summary() {  # expected_summary DRY OUTCOME...
  local dry=$1 o
  shift
  local -A n=()
  for o in "$@"; do n[$o]=$((${n[$o]:-0} + 1)); done
  local files=0
  for o in "$@"; do [[ $o =~ ^(gone|gone,\ edited|removed|-)$ ]] || files=$((files + 1)); done
  local would="" fail=Failed skip=Skipped leave="Left out" remove=Removed
  if [[ $dry == dry ]]; then
    would="Would "
    fail="Would fail" skip="Would skip" leave="Would leave out" remove="Would remove"
  fi
  if [[ -n $would ]]; then echo "Would convert: ${n[converted]:-0}"; else echo "Converted: ${n[converted]:-0}"; fi
  echo "Up to date: ${n[up to date]:-0}"
  ((${n[newer]:-0} > 0)) && echo "Newer: ${n[newer]}"
  ((${n[edited]:-0} > 0)) && echo "Edited: ${n[edited]}"
  ((${n[conflict]:-0} > 0)) && echo "Conflicts: ${n[conflict]}"
  echo "$fail: 0"
  echo "$skip: 0"
  echo "$leave: 0"
  echo "Files: $files"
  ((${n[gone]:-0} > 0)) && echo "Gone: ${n[gone]}"
  ((${n[gone, edited]:-0} > 0)) && echo "Gone, edited: ${n[gone, edited]}"
  ((${n[removed]:-0} > 0)) && echo "$remove: ${n[removed]}"
  return 0
}

# The summary lines of a run's output, its first without its bytes and
# times.
summary_of() {  # summary_of OUTPUT
  sed -n '/^\(Would convert\|Converted\): /,$p' "$1" |
    sed -E 's/^(Converted|Would convert): ([0-9]+) \(.*$/\1: \2/'
}

# Every row of the table, in the format of FORMAT, for each way a run goes;
# its dry run first, on the same tree, which must say the same and change
# nothing.
table_case() {
  local header column=1 mode
  header=$(head -n 1 <<< "$TABLE")
  local -a modes
  IFS='|' read -r -a modes <<< "$header"
  for ((column = 1; column < ${#modes[@]}; ++column)); do
    mode=${modes[$column]}
    local s="$WORK/$mode/src" t="$WORK/$mode/out"
    local -a options
    # shellcheck disable=SC2207
    options=($(format_options))
    case $mode in
      checksum) options+=(--checksum) ;;
      force) options+=(--force) ;;
      delete) options+=(--delete) ;;
      "checksum delete") options+=(--checksum --delete) ;;
    esac
    make_table_tree "$s"
    # shellcheck disable=SC2046
    "$TREE" -q $(format_options) "$s" "$t" 2> "$WORK/stderr"
    check "[$mode] first run" "0:" "$?:$(no_warnings "$WORK/stderr")"
    # What the record said of each row, and each target, before the next run.
    local -A before_row=() before_target=() outcome=()
    local line rel want
    while IFS= read -r line; do
      rel=${line%%|*}.doc
      IFS='|' read -r -a want <<< "$line"
      outcome[$rel]=${want[$column]}
      before_row[$rel]=$(files_row "$t" "$rel")
      [[ -n ${before_row[$rel]} ]] || fail "[$mode] $rel: not recorded by the first run"
    done < <(tail -n +2 <<< "$TABLE")
    change_table_tree "$s" "$t"
    [[ $mode == times ]] && rm "$t/$RECORD"
    for rel in "${!outcome[@]}"; do before_target[$rel]=$(state_of "$t/$(target_of "$rel")"); done
    local run=2
    [[ $mode == times ]] && run=1

    # What the rows should give: the listing, the conflicts on standard
    # error, the summary, the exit status.
    local listing="" dry_listing="" conflicts="" status=0 o
    for rel in "${!outcome[@]}"; do
      o=${outcome[$rel]}
      case $o in
        -) ;;
        C:*)
          IFS=: read -r _ dc tc <<< "$o"
          conflicts+="$(conflict_line "$rel" "$dc" "$tc")"$'\n'
          status=1
          ;;
        *)
          listing+="$(printf '%-9s %s' "$o" "$rel")"$'\n'
          dry_listing+="$(printf '%-9s %s' "$(listed_word "$o" dry)" "$rel")"$'\n'
          ;;
      esac
    done
    local -a words=()
    for rel in "${!outcome[@]}"; do
      o=${outcome[$rel]}
      [[ $o == C:* ]] && o=conflict
      words+=("$o")
    done

    # The dry run: the same words, and nothing changed.
    local tree_before source_before
    tree_before=$(snapshot "$t")
    source_before=$(snapshot "$s")
    "$TREE" -n "${options[@]}" "$s" "$t" > "$WORK/dry" 2> "$WORK/dry.err"
    check "[$mode] dry run: status" "$status" $?
    check "[$mode] dry run: listing" "$(LC_ALL=C sort <<< "$dry_listing" | sed '/^$/d')" \
      "$(sed '/^\(Would convert\|Converted\): /,$d' "$WORK/dry" | LC_ALL=C sort)"
    check "[$mode] dry run: conflicts" "$(LC_ALL=C sort <<< "$conflicts" | sed '/^$/d')" \
      "$(no_warnings "$WORK/dry.err" | LC_ALL=C sort)"
    check "[$mode] dry run: summary" "$(expected_summary dry "${words[@]}")" "$(summary_of "$WORK/dry")"
    check "[$mode] dry run: the target tree and its record unchanged" "$tree_before" "$(snapshot "$t")"

    # The run.
    "$TREE" "${options[@]}" --report "$WORK/report.tsv" "$s" "$t" > "$WORK/out" 2> "$WORK/err"
    check "[$mode] status" "$status" $?
    check "[$mode] listing" "$(LC_ALL=C sort <<< "$listing" | sed '/^$/d')" \
      "$(sed '/^\(Would convert\|Converted\): /,$d' "$WORK/out" | LC_ALL=C sort)"
    check "[$mode] conflicts" "$(LC_ALL=C sort <<< "$conflicts" | sed '/^$/d')" \
      "$(no_warnings "$WORK/err" | LC_ALL=C sort)"
    check "[$mode] summary" "$(expected_summary run "${words[@]}")" "$(summary_of "$WORK/out")"
    check "[$mode] the source unchanged" "$source_before" "$(snapshot "$s")"

    # What is on disk, and in the record, for each row.
    local target got
    for rel in "${!outcome[@]}"; do
      o=${outcome[$rel]}
      target="$t/$(target_of "$rel")"
      case $o in
        converted)
          fresh_conversion "$s/$rel" "$WORK/expected"
          cmp -s "$WORK/expected" "$target" || fail "[$mode] $rel: not converted again"
          check "[$mode] $rel: its time" "$(stat -c %y "$s/$rel")" "$(stat -c %y "$target" 2> /dev/null)"
          ;;
        removed)
          [[ ! -e $target ]] || fail "[$mode] $rel: its target was not removed"
          ;;
        *)
          check "[$mode] $rel: its target kept byte for byte" "${before_target[$rel]}" "$(state_of "$target")"
          ;;
      esac
      got=$(files_row "$t" "$rel")
      if [[ $o == converted || ($o == "up to date" && $mode == times) ]]; then
        check "[$mode] $rel: recorded as converted now" "$(row_on_disk "$s" "$t" "$rel" "$run")" "$got"
      elif [[ $o =~ ^(removed|newer|-)$ ]]; then
        check "[$mode] $rel: no entry" "" "$got"
      else
        check "[$mode] $rel: its entry unchanged" "${before_row[$rel]}" "$got"
      fi
      [[ $o == C:* ]] && o=conflict
      [[ $o == - ]] && o=""
      # A file up to date as its entry has it gets no row of the run.
      [[ $o == "up to date" && $mode != times ]] && o=""
      check "[$mode] $rel: its outcome recorded" "$o" \
        "$(query "$t" "SELECT outcome FROM outcomes WHERE run = $run AND path = CAST('$rel' AS BLOB)")"
    done
    # What the report and the record's outcomes say of a target that is
    # there is what it holds: a checksum given is its own (but for a target
    # restored, which the quick check takes for the one recorded).
    unseen() {  # unseen TARGET_PATH
      [[ $mode != *checksum* && $1 == *-restored.doc* ]]
    }
    local path size target_path target_sha
    while IFS=$'\t' read -r path size _ _ target_path _ target_sha; do
      [[ -n $target_sha && -e "$t/$target_path" ]] || continue
      unseen "$target_path" && continue
      check "[$mode] $path: the report's checksum of its target" "$(sha "$t/$target_path")" "$target_sha"
    done < <(tail -n +2 "$WORK/report.tsv")
    while IFS='|' read -r target_path size target_sha; do
      [[ -e "$t/$target_path" ]] || continue
      unseen "$target_path" && continue
      check "[$mode] $target_path: the outcome's size and checksum of it" \
        "$(stat -c %s "$t/$target_path")|$(sha "$t/$target_path")" "$size|$target_sha"
    done < <(query "$t" "SELECT CAST(target AS TEXT), target_size, target_sha256 FROM outcomes
                        WHERE run = $run AND target_sha256 IS NOT NULL")
    # The report: the files walked in path order, then the targets whose
    # documents are gone; no target nor checksums for one kept as newer,
    # edited or in conflict, none of the target for one gone and edited.
    local walked_rows gone_rows reported
    walked_rows=$(for rel in "${!outcome[@]}"; do
      [[ ${outcome[$rel]} =~ ^(gone|gone,\ edited|removed|-)$ ]] || echo "$rel"
    done | LC_ALL=C sort)
    gone_rows=$(for rel in "${!outcome[@]}"; do
      [[ ${outcome[$rel]} =~ ^(gone|gone,\ edited|removed)$ ]] && echo "$rel"
    done | LC_ALL=C sort)
    check "[$mode] the report's order" "$(sed '/^$/d' <<< "$walked_rows"$'\n'"$gone_rows")" \
      "$(tail -n +2 "$WORK/report.tsv" | cut -f 1)"
    for rel in "${!outcome[@]}"; do
      o=${outcome[$rel]}
      case $o in
        newer | edited | C:*) reported="||" ;;
        "gone, edited") reported="$(target_of "$rel")|$(cut -d '|' -f 3 <<< "${before_row[$rel]}")|" ;;
        *) continue ;;
      esac
      check "[$mode] $rel: the report's target and checksums" "$reported" \
        "$(awk -F '\t' -v p="$rel" '$1 == p { print $5 "|" $6 "|" $7 }' "$WORK/report.tsv")"
    done
    # The run's counts, as its summary gives them (gone counts both kinds).
    local -A n=()
    for o in "${words[@]}"; do n[$o]=$((${n[$o]:-0} + 1)); done
    local walked=$((${#words[@]} - ${n[gone]:-0} - ${n[gone, edited]:-0} - ${n[removed]:-0} - ${n[-]:-0}))
    check "[$mode] the run's row" \
      "complete|${n[converted]:-0}|${n[up to date]:-0}|${n[newer]:-0}|${n[edited]:-0}|${n[conflict]:-0}|$((${n[gone]:-0} + ${n[gone, edited]:-0}))|${n[removed]:-0}|$walked" \
      "$(query "$t" "SELECT ending, converted, up_to_date, newer, edited, conflicts, gone, removed, files FROM runs WHERE id = $run")"
    check "[$mode] runs" "$run" "$(query "$t" "SELECT count(*) FROM runs")"
    check "[$mode] the record whole" ok "$(query "$t" "PRAGMA integrity_check")"
  done
}

case_table_target() {
  FORMAT=target
  table_case
}

case_table_text() {
  FORMAT=text
  table_case
}

# ---- The window of a document read just after it was written ----

# A document whose time lies within 2 seconds of its reading may be written
# again in that time with its size and time unchanged: the next run
# compares its content, not its time, and converts it again. One outside
# the window is decided by the quick check. One whose time lies ahead of
# the clock (a file server's clock ahead of this one's) stays in the window
# on every run until the clock passes it, its content compared each time:
# found the same, it stays in the window, and a change after is found.
case_racy() {
  local s="$WORK/src" t="$WORK/out" FORMAT=target f
  mkdir -p "$s"
  doc "$s/new.doc" 1
  doc "$s/old.doc" 2
  doc "$s/ahead.doc" 3
  touch -d '1990-01-01 12:00:00' "$s/old.doc"
  touch -d "@$(($(date +%s) + 120))" "$s/ahead.doc"
  "$TREE" -q "$s" "$t"
  check "first run: status" 0 $?
  check "in the window, and not" "ahead.doc|1 new.doc|1 old.doc|0" \
    "$(query "$t" "SELECT CAST(path AS TEXT) || '|' || racy FROM files ORDER BY path" | paste -sd ' ')"
  for f in new old; do restore_changed "$s/$f.doc"; done
  "$TREE" "$s" "$t" > "$WORK/stdout"
  check "status" 0 $?
  check "the window's converted again, the other's up to date" "converted new.doc
up to date ahead.doc
up to date old.doc" "$(grep '\.doc$' "$WORK/stdout" | LC_ALL=C sort)"
  reference "$s/new.doc" "$WORK/expected"
  cmp -s "$WORK/expected" "$t/new.doc" || fail "new.doc: not converted again"
  check "new.doc: its checksum" "$(sha "$s/new.doc")" \
    "$(query "$t" "SELECT sha256 FROM files WHERE path = CAST('new.doc' AS BLOB)")"
  check "ahead.doc: compared, the same, still in the window" 1 \
    "$(query "$t" "SELECT racy FROM files WHERE path = CAST('ahead.doc' AS BLOB)")"
  restore_changed "$s/ahead.doc"
  "$TREE" "$s" "$t" > "$WORK/stdout"
  check "ahead.doc: changed in the window after it was compared" "converted ahead.doc" \
    "$(grep 'ahead.doc' "$WORK/stdout")"
  reference "$s/ahead.doc" "$WORK/expected"
  cmp -s "$WORK/expected" "$t/ahead.doc" || fail "ahead.doc: not converted again"
}

# ---- A run killed between a target's name and its record ----

# Paused once a target has its name and before the record knows it, then
# killed: the next run finds each target the killed one named, reads both
# files for their checksums and records them, converting none of them
# again; the record is whole, the killed run without an end.
case_crash() {
  local s="$WORK/src" t="$WORK/out" i rel FORMAT=target
  mkdir -p "$s"
  for i in 1 2 3 4 5 6; do doc "$s/letter $i.doc" "$i"; done
  touch -d '1990-01-01 12:00:00' "$s"/*.doc
  DOCCONV_TREE_TEST_PAUSE="named:letter 3.doc" "$TREE" -j 1 "$s" "$t" > "$WORK/stdout" 2>&1 &
  local pid=$!
  wait_stopped "$pid" || return
  [[ -f "$t/letter 3.doc" ]] || fail "paused before its target had its name"
  check "not recorded yet" "" "$(files_row "$t" "letter 3.doc")"
  kill -KILL "$pid"
  wait "$pid" 2> /dev/null
  # The record as the kill left it, opened by a plain SQLite on a copy.
  mkdir "$WORK/copy"
  cp "$t/$RECORD"* "$WORK/copy/"
  check "killed: the record whole" ok "$(sqlite3 "$WORK/copy/$RECORD" 'PRAGMA integrity_check')"
  local -A named=()
  while IFS= read -r -d '' rel; do
    named[$rel]=$(stat -c %i "$t/$rel")
  done < <(targets_in "$t" -type f ! -name '.docconv-tree-*' -printf '%P\0')
  [[ -n ${named[letter 3.doc]:-} ]] || fail "killed: the target named is gone"
  "$TREE" -j 1 "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "run again: status" 0 $?
  check "run again: stderr" "" "$(cat "$WORK/stderr")"
  for i in 1 2 3 4 5 6; do
    rel="letter $i.doc"
    local listed
    listed=$(grep -x -e "up to date $rel" -e "converted $rel" "$WORK/stdout")
    if [[ -n ${named[$rel]:-} ]]; then
      check "$rel: found and checked, not converted again" "up to date $rel" "$listed"
      check "$rel: the target the killed run named" "${named[$rel]}" "$(stat -c %i "$t/$rel")"
    else
      check "$rel: converted" "converted $rel" "$listed"
    fi
    check "$rel: recorded with both checksums" "$(row_on_disk "$s" "$t" "$rel" "" | cut -d '|' -f 1-8)" \
      "$(files_row "$t" "$rel" | cut -d '|' -f 1-8)"
  done
  check_targets "$s" "$t"
  check "no temporary left" "" "$(find "$t" -name '.docconv-tree-*')"
  check "the record whole" ok "$(query "$t" 'PRAGMA integrity_check')"
  check "the killed run has no end, the next one has" "1|||1
2|complete|x|0" "$(query "$t" "SELECT id, ending, CASE WHEN ended_ns > started_ns THEN 'x' END,
                                ended_ns IS NULL FROM runs ORDER BY id")"
  check "nothing beside the record" "" "$(cd "$t" && ls -d "$RECORD"-* 2> /dev/null)"
}

# ---- Two runs at once into one target folder ----

# While a run holds the record (paused after it opened it), a second run
# into the same target folder is refused at once with exit 2, whatever its
# source or format, and changes nothing; the first then finishes, and its
# record is whole, with its run alone.
case_together() {
  local s="$WORK/src" t="$WORK/out" other="$WORK/other" FORMAT=target
  mkdir -p "$s" "$other"
  doc "$s/a.doc" 1
  doc "$s/b.doc" 2
  doc "$s/c.doc" 3
  doc "$other/x.doc" 4
  DOCCONV_TREE_TEST_PAUSE="open:b.doc" "$TREE" -j 1 "$s" "$t" > "$WORK/first" 2>&1 &
  local pid=$! args before
  wait_stopped "$pid" || return
  before=$(snapshot "$t")
  while IFS= read -r args; do
    local -a argv
    eval "argv=($args)"
    "$TREE" "${argv[@]}" > "$WORK/stdout" 2> "$WORK/stderr"
    check "[$args] status" 2 $?
    check "[$args] refused" "docconv-tree: the record of conversions: another run holds the \
record '$t/$RECORD': one run at a time writes into a target folder" "$(cat "$WORK/stderr")"
    check "[$args] nothing listed" "" "$(cat "$WORK/stdout")"
  done << EOF
'$s' '$t'
--force '$other' '$t'
--to text '$s' '$t'
EOF
  check "the refused runs changed nothing" "$before" "$(snapshot "$t")"
  kill -CONT "$pid"
  wait "$pid"
  check "the first run: status" 0 $?
  grep -q '^Converted: 3 (' "$WORK/first" || fail "the first run: $(cat "$WORK/first")"
  check_targets "$s" "$t"
  check "the record whole" ok "$(query "$t" 'PRAGMA integrity_check')"
  check "one run, complete" "1|complete|3" "$(query "$t" 'SELECT id, ending, converted FROM runs')"
  check "its outcomes" "a.doc|converted b.doc|converted c.doc|converted" \
    "$(query "$t" "SELECT CAST(path AS TEXT) || '|' || outcome FROM outcomes ORDER BY path" | paste -sd ' ')"
}

# ---- A record that cannot be written ----

# Runs the tool as nobody where the tests run as root, so that modes bind
# it; as the user itself otherwise.
as_user() {
  if ((EUID == 0)); then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  else
    "$@"
  fi
}

# A record file that cannot be written, and a target folder that cannot be
# written holding a record: each refused with exit 2 before any work, the
# target tree as it was. A dry run only reads the record, and runs.
case_unwritable() {
  if ((EUID == 0)); then
    command -v setpriv > /dev/null || skip "setpriv is missing, to run as an ordinary user"
  fi
  local s="$WORK/src" t="$WORK/out" before how
  mkdir -p "$s"
  doc "$s/a.doc" 1
  doc "$s/b.doc" 2
  "$TREE" -q "$s" "$t"
  check "first run: status" 0 $?
  doc "$s/new.doc" 3  # work for the next run, which must not do it
  chmod -R a+rX "$s"
  ((EUID == 0)) && chown -R nobody:nogroup "$t"
  for how in file folder; do
    if [[ $how == file ]]; then chmod 444 "$t/$RECORD"; else chmod 555 "$t"; fi
    before=$(snapshot "$t")
    as_user "$TREE" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
    check "[$how] status" 2 $?
    local why="Permission denied"
    [[ $how == folder ]] && why="its folder cannot be written"
    check "[$how] refused" "docconv-tree: the record of conversions: the record '$t/$RECORD' \
cannot be written ($why); it is left as it is" "$(cat "$WORK/stderr")"
    check "[$how] nothing listed" "" "$(cat "$WORK/stdout")"
    check "[$how] the target tree unchanged" "$before" "$(snapshot "$t")"
    as_user "$TREE" -n "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
    check "[$how] dry run: status" 0 $?
    check "[$how] dry run" "would convert new.doc" "$(grep new.doc "$WORK/stdout")"
    check "[$how] dry run: the target tree unchanged" "$before" "$(snapshot "$t")"
    chmod 644 "$t/$RECORD"
    chmod 755 "$t"
  done
  as_user "$TREE" -q "$s" "$t"
  check "writable again: status" 0 $?
  check "writable again: the new document converted" "new.doc|converted" \
    "$(query "$t" "SELECT CAST(path AS TEXT) || '|' || outcome FROM outcomes
                   WHERE run = 2 AND outcome = 'converted'")"
}

# ---- A full disk ----

# A small tmpfs for the target. A disk full before the run refuses it with
# exit 2, the tree as it was. One that fills while the run records (paused
# after it opened the record, then filled to the last byte) fails the
# documents left and the record's writes, clearly and with exit 1, and
# loses nothing: the targets converted before are as they were, the record
# is whole, and a run again, once there is room, converts the rest.
case_full() {
  local s="$WORK/src" disk="$WORK/disk" t="$WORK/disk/out" i before FORMAT=target
  mkdir -p "$s" "$disk"
  mount -t tmpfs -o size=4m tmpfs "$disk" || skip "cannot mount a tmpfs here"
  # shellcheck disable=SC2064
  trap "umount '$disk'; rm -rf '$WORK'" EXIT  # now, while it is known
  for i in 1 2 3; do doc "$s/old $i.doc" "$i"; done
  touch -d '1990-01-01 12:00:00' "$s"/*.doc
  "$TREE" -q "$s" "$t"
  check "first run: status" 0 $?
  local targets
  targets=$(cd "$t" && sha256sum -- old*.doc)
  # Many documents, so that their notes need more room than the record has.
  for ((i = 0; i < 300; ++i)); do
    printf 'Letter %d of a documen\xf4 \x8d\nwith a hard end\r\n' "$i" > "$s/new $i.doc"
  done

  # Full before the run.
  head -c 8M /dev/zero > "$disk/filler" 2> /dev/null
  before=$(snapshot "$t")
  "$TREE" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "full before: status" 2 $?
  check "full before: refused" "docconv-tree: the record of conversions: no space is left for the \
record '$t/$RECORD'; it keeps what it held" "$(cat "$WORK/stderr")"
  # SQLite made its journal there and removed it: the folder's times are
  # put back, its change time alone moves.
  check "full before: the target tree unchanged" "$(sed $'/^\\.\t/s/ [^ ]*$//' <<< "$before")" \
    "$(snapshot "$t" | sed $'/^\\.\t/s/ [^ ]*$//')"
  rm "$disk/filler"

  # Full while recording.
  DOCCONV_TREE_TEST_PAUSE="open:new 0.doc" "$TREE" -j 1 "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr" &
  local pid=$!
  wait_stopped "$pid" || return
  head -c 8M /dev/zero > "$disk/filler" 2> /dev/null
  kill -CONT "$pid"
  wait "$pid"
  check "full while recording: status" 1 $?
  grep -q "^docconv-tree: new 0.doc: .*No space left on device" "$WORK/stderr" ||
    fail "full while recording: no document failed for the disk: $(head -n 3 "$WORK/stderr")"
  check "full while recording: the record's failure" "docconv-tree: the record of conversions: no \
space is left for the record '$t/$RECORD'; it keeps what it held" \
    "$(grep 'the record of conversions' "$WORK/stderr")"
  check "full while recording: no target lost" "$targets" "$(cd "$t" && sha256sum -- old*.doc)"
  check "full while recording: no new target" "" "$(cd "$t" && ls -- new* 2> /dev/null)"
  check "full while recording: no temporary left" "" "$(find "$t" -name '.docconv-tree-*')"
  check "full while recording: the record whole" ok "$(query "$t" 'PRAGMA integrity_check')"
  rm "$disk/filler"

  "$TREE" -q "$s" "$t" 2> "$WORK/stderr"
  check "with room again: status" 0 $?
  check "with room again: stderr" "" "$(cat "$WORK/stderr")"
  check_targets "$s" "$t"
  check "with room again: the record whole" ok "$(query "$t" 'PRAGMA integrity_check')"
  check "with room again: every document recorded" 303 "$(query "$t" 'SELECT count(*) FROM files')"
  check "with room again: the last run" "complete|300|3" \
    "$(query "$t" 'SELECT ending, converted, up_to_date FROM runs ORDER BY id DESC LIMIT 1')"
}

# ---- Files that are no record ----

# A record of garbage bytes, one cut short, and another program's SQLite
# database: each refused with exit 2 and its message before any work, by a
# run, a dry run and --verify alike, and left as it is.
case_corrupt() {
  local s="$WORK/src" t="$WORK/out" good="$WORK/good" i how want before
  mkdir -p "$s"
  for ((i = 0; i < 40; ++i)); do doc "$s/letter $i.doc" "$i"; done
  "$TREE" -q "$s" "$good"
  check "first run: status" 0 $?
  local damaged="the record '$t/$RECORD' is damaged; it is left as it is (move it away, and the \
next run starts a new record)"
  local foreign="'$t/$RECORD' is not a record of docconv-tree; it is left as it is"
  local size
  size=$(stat -c %s "$good/$RECORD")
  while IFS='|' read -r how want; do
    rm -rf "$t" && cp -a "$good" "$t"
    case $how in
      garbage) head -c 8192 /dev/urandom > "$t/$RECORD" ;;
      "cut short") truncate -s $((size / 2)) "$t/$RECORD" ;;
      "another program's")
        rm "$t/$RECORD"
        sqlite3 "$t/$RECORD" "CREATE TABLE files(path TEXT, size INTEGER); INSERT INTO files VALUES('a.doc', 1)"
        ;;
    esac
    want=${want/DAMAGED/$damaged}
    want=${want/FOREIGN/$foreign}
    doc "$s/new.doc" 99
    before=$(snapshot "$t")
    "$TREE" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
    check "[$how] status" 2 $?
    check "[$how] refused" "docconv-tree: the record of conversions: $want" "$(cat "$WORK/stderr")"
    check "[$how] nothing listed" "" "$(cat "$WORK/stdout")"
    "$TREE" -n "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
    check "[$how] dry run: status" 2 $?
    check "[$how] dry run: refused" "docconv-tree: the record of conversions: $want" "$(cat "$WORK/stderr")"
    "$TREE" --verify "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
    check "[$how] --verify: status" 2 $?
    check "[$how] --verify: refused" "docconv-tree: --verify: $want" "$(cat "$WORK/stderr")"
    check "[$how] the target tree unchanged" "$before" "$(snapshot "$t")"
    rm "$s/new.doc"
  done << 'EOF'
garbage|FOREIGN
cut short|DAMAGED
another program's|FOREIGN
EOF
}

# ---- The checksums ----

# The SHA-256 of every document and target, in the record and in the
# report, is what sha256sum gives of the file, for the corpus in both
# formats; and so is the report's of a run again, all up to date.
case_checksums() {
  [[ -d $CORPUS ]] || skip "the corpus is absent ($CORPUS)"
  local t path size target document_sha target_sha target_size FORMAT run rows
  for FORMAT in target text; do
    t="$WORK/$FORMAT"
    for run in 1 2; do
      # shellcheck disable=SC2046
      "$TREE" -q $(format_options) --report "$WORK/report.tsv" "$CORPUS" "$t" 2> /dev/null
      check "[$FORMAT] run $run: status" 0 $?
      rows=0
      while IFS=$'\t' read -r path size _ _ target document_sha target_sha; do
        rows=$((rows + 1))
        check "[$FORMAT] run $run: report: $path" \
          "$(stat -c %s "$CORPUS/$path")|$(sha "$CORPUS/$path")|$(sha "$t/$target")" \
          "$size|$document_sha|$target_sha"
      done < <(tail -n +2 "$WORK/report.tsv")
      check "[$FORMAT] run $run: every file reported" "$(find "$CORPUS" -type f | wc -l)" "$rows"
    done
    rows=0
    while IFS='|' read -r path size document_sha target target_size target_sha; do
      rows=$((rows + 1))
      check "[$FORMAT] record: $path" \
        "$(stat -c %s "$CORPUS/$path")|$(sha "$CORPUS/$path")|$(stat -c %s "$t/$target")|$(sha "$t/$target")" \
        "$size|$document_sha|$target_size|$target_sha"
    done < <(query "$t" "SELECT CAST(path AS TEXT), size, sha256, CAST(target AS TEXT), target_size,
                             target_sha256 FROM files WHERE format = '$FORMAT'")
    check "[$FORMAT] record: every file" "$(find "$CORPUS" -type f | wc -l)" "$rows"
  done
}

# ---- --verify ----

# The fixity check reads content: a target with a letter changed, its size
# and time kept, is found; so are a target deleted, a file added, and
# (given SOURCE_DIR) a document changed or deleted. Each is listed, exit 1;
# all as recorded is exit 0; it changes nothing; it is refused with exit 2
# where TARGET_DIR holds no record or SOURCE_DIR cannot be read.
case_verify() {
  local s="$WORK/src" t="$WORK/out" FORMAT=target
  mkdir -p "$s/sub"
  doc "$s/a.doc" 1
  doc "$s/b.doc" 2
  doc "$s/sub/c.doc" 3
  "$TREE" -q "$s" "$t"
  cp -a "$s" "$WORK/src.kept"
  cp -a "$t" "$WORK/out.kept"
  local what sources listed summary before_s before_t status
  while IFS='|' read -r what sources listed summary; do
    rm -rf "$s" "$t" && cp -a "$WORK/src.kept" "$s" && cp -a "$WORK/out.kept" "$t"
    case $what in
      "a target changed") restore_changed "$t/a.doc" ;;
      "a target deleted") rm "$t/sub/c.doc" ;;
      "a file added") echo "my notes" > "$t/sub/notes.txt" ;;
      "a document changed") restore_changed "$s/b.doc" ;;
      "a document deleted") rm "$s/b.doc" ;;
    esac
    before_s=$(snapshot "$s")
    before_t=$(snapshot "$t")
    local -a argv=("$t")
    [[ $sources == with ]] && argv=("$s" "$t")
    "$TREE" --verify "${argv[@]}" > "$WORK/stdout" 2> "$WORK/stderr"
    status=$?
    local want_status=1
    [[ -z $listed ]] && want_status=0
    local c="[$what, $sources SOURCE_DIR]"
    check "$c status" "$want_status" "$status"
    check "$c stderr" "" "$(cat "$WORK/stderr")"
    check "$c listed" "$listed" "$(grep -v '^[A-Z]' "$WORK/stdout")"
    check "$c summary" "$summary" "$(grep '^[A-Z]' "$WORK/stdout" | paste -sd ' ')"
    check "$c the source unchanged" "$before_s" "$(snapshot "$s")"
    check "$c the target unchanged" "$before_t" "$(snapshot "$t")"
  done << 'EOF'
as converted|without||Verified: 3 (targets: 3, documents: 0) Changed: 0 Missing: 0 Appeared: 0
as converted|with||Verified: 6 (targets: 3, documents: 3) Changed: 0 Missing: 0 Appeared: 0
a target changed|without|changed   a.doc (target)|Verified: 3 (targets: 3, documents: 0) Changed: 1 Missing: 0 Appeared: 0
a target deleted|without|missing   sub/c.doc (target)|Verified: 3 (targets: 3, documents: 0) Changed: 0 Missing: 1 Appeared: 0
a file added|without|appeared  sub/notes.txt (target)|Verified: 3 (targets: 3, documents: 0) Changed: 0 Missing: 0 Appeared: 1
a document changed|with|changed   b.doc (document)|Verified: 6 (targets: 3, documents: 3) Changed: 1 Missing: 0 Appeared: 0
a document changed|without||Verified: 3 (targets: 3, documents: 0) Changed: 0 Missing: 0 Appeared: 0
a document deleted|with|missing   b.doc (document)|Verified: 6 (targets: 3, documents: 3) Changed: 0 Missing: 1 Appeared: 0
EOF
  # Refused: no record, no TARGET_DIR, no SOURCE_DIR.
  mkdir "$WORK/empty"
  local args want
  while IFS='|' read -r args want; do
    local -a argv
    eval "argv=($args)"
    "$TREE" --verify "${argv[@]}" > "$WORK/stdout" 2> "$WORK/stderr"
    check "[--verify $args] status" 2 $?
    check "[--verify $args] refused" "$want" "$(cat "$WORK/stderr")"
    check "[--verify $args] nothing listed" "" "$(cat "$WORK/stdout")"
  done << EOF
'$WORK/empty'|docconv-tree: --verify: TARGET_DIR '$WORK/empty' holds no record of conversions
'$WORK/none'|docconv-tree: --verify: cannot read the folder '$WORK/none': No such file or directory
'$WORK/none' '$t'|docconv-tree: cannot read SOURCE_DIR '$WORK/none': No such file or directory
EOF
}

# ---- Options changed between runs ----

# The record's entry speaks for the target a run made: a run whose options
# give the file another target (another --suffix, --others skip or convert
# where it was copied) makes that one, and a dry run says so.
case_options() {
  local s="$WORK/src" t="$WORK/out" args want FORMAT=target
  mkdir -p "$s"
  doc "$s/a.doc" 1
  printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR' > "$s/logo.png"
  touch -d '1990-01-01 12:00:00' "$s/a.doc" "$s/logo.png"
  "$TREE" -q "$s" "$t"
  check "first run: status" 0 $?
  while IFS='|' read -r args want; do
    local -a argv
    eval "argv=($args)"
    "$TREE" -n "${argv[@]}" "$s" "$t" > "$WORK/dry"
    check "[$args] dry run" "$want" "$(sed -n 's/^would convert //p; s/^would copy //p; s/^would leave out //p' "$WORK/dry" | LC_ALL=C sort | paste -sd ' ')"
    "$TREE" "${argv[@]}" "$s" "$t" > "$WORK/stdout"
    check "[$args] status" 0 $?
    check "[$args] made" "$want" "$(sed -n 's/^converted //p; s/^copied    //p; s/^left out  //p' "$WORK/stdout" | LC_ALL=C sort | paste -sd ' ')"
    "$TREE" "${argv[@]}" "$s" "$t" > "$WORK/stdout"
    check "[$args] run again" "" "$(sed -n 's/^converted //p; s/^copied    //p' "$WORK/stdout")"
  done << 'EOF'
--suffix .txt|a.doc
--others skip|logo.png (binary)
--others convert|logo.png
|logo.png (binary)
EOF
  reference "$s/a.doc" "$WORK/expected"
  cmp -s "$WORK/expected" "$t/a.txt" || fail "--suffix .txt: a.txt is not its conversion"
  cmp -s "$s/logo.png" "$t/logo.png" || fail "--others copy again: no copy"
  # The last run's targets, its own options': a.doc's was there, up to
  # date by its time, and recorded again.
  check "the record's entries" "a.doc|a.doc logo.png|logo.png" \
    "$(query "$t" "SELECT CAST(path AS TEXT) || '|' || CAST(target AS TEXT) FROM files ORDER BY path" | paste -sd ' ')"
}

# ---- One document, and a stream: no record ----

names_in() { find "$1" -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort | paste -sd ' '; }

# One document and a stream write no record, whether into a file, into a
# folder or to standard output, and leave one in that folder as it is; a
# source file with the record's name at the source's top is skipped, said
# so, and never written over.
case_single() {
  local d="$WORK/docs" t="$WORK/out" before
  mkdir -p "$d" "$t"
  doc "$d/LETTER.DOC" 1
  "$TREE" -q "$d/LETTER.DOC" "$t/letter.txt"
  check "one document into a file" "letter.txt" "$(names_in "$t")"
  "$TREE" -q "$d/LETTER.DOC" "$t/"
  check "one document into a folder" "LETTER.DOC letter.txt" "$(names_in "$t")"
  "$TREE" -q - "$t/piped.txt" < "$d/LETTER.DOC"
  check "a stream into a file" "LETTER.DOC letter.txt piped.txt" "$(names_in "$t")"
  "$TREE" -q "$d/LETTER.DOC" - > /dev/null
  "$TREE" -q - - < "$d/LETTER.DOC" > /dev/null
  check "to standard output" "LETTER.DOC letter.txt piped.txt" "$(names_in "$t")"
  check "none in the documents' folder" "LETTER.DOC" "$(names_in "$d")"

  # Into a target folder that has a record: it is left as it is.
  local tree="$WORK/tree" out="$WORK/converted"
  mkdir -p "$tree"
  doc "$tree/A.DOC" 2
  "$TREE" -q "$tree" "$out"
  before=$(snapshot "$out")
  "$TREE" -q "$d/LETTER.DOC" "$out/LETTER.NEW"
  "$TREE" -q - "$out/piped.txt" < "$d/LETTER.DOC"
  rm "$out/LETTER.NEW" "$out/piped.txt"
  # The folder's own times moved with the files made in it and removed.
  check "a record there is left as it is" "$(grep -v $'^\\.\t' <<< "$before")" \
    "$(snapshot "$out" | grep -v $'^\\.\t')"

  # A source file named as the record, at the source's top: left out.
  local s="$WORK/src"
  mkdir -p "$s/sub"
  doc "$s/a.doc" 3
  echo "not mine" > "$s/$RECORD"
  echo "below the top" > "$s/sub/$RECORD"
  before=$(snapshot "$s")
  rm -rf "$t"
  "$TREE" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "the record's name in the source: status" 0 $?
  check "the record's name in the source: told" \
    "skipped   $RECORD (the name of the record of conversions)" "$(grep "^skipped" "$WORK/stdout")"
  check "the record's name in the source: below the top, copied" "copied    sub/$RECORD (text)" \
    "$(grep "sub/$RECORD" "$WORK/stdout")"
  check "the source unchanged" "$before" "$(snapshot "$s")"
  check "the record is the run's" "a.doc sub/$RECORD" \
    "$(query "$t" "SELECT CAST(path AS TEXT) FROM files ORDER BY path" | paste -sd ' ')"

  # So is one whose target would be a page of the finding aid, by its name
  # or by the name --to html gives it; the finding aid is the run's.
  rm -rf "$s" "$t" && mkdir -p "$s/sub"
  doc "$s/a.doc" 3
  doc "$s/index" 4
  echo "<p>not mine</p>" > "$s/index.html"
  echo "<p>below the top</p>" > "$s/sub/index.html"
  before=$(snapshot "$s")
  "$TREE" --to html "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "a page's name in the source: status" 0 $?
  check "a page's name in the source: told" \
    "skipped   index (the name of a page of the finding aid)
skipped   index.html (the name of a page of the finding aid)" \
    "$(grep "^skipped" "$WORK/stdout" | LC_ALL=C sort)"
  check "a page's name in the source: below the top, copied" \
    "copied    sub/index.html (text)" "$(grep "sub/index" "$WORK/stdout")"
  check "the source unchanged" "$before" "$(snapshot "$s")"
  grep -q 'href="a.doc.html"' "$t/$AID" || fail "the finding aid is not the run's"
}

run_case
