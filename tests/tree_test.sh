#!/usr/bin/env bash
# End-to-end tests of docconv-tree on generated trees.
# Usage: tree_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR
# Cases: convert options unreadable interrupt refusals. Exit 77 is a skip.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

case_convert() {
  local s="$WORK/src" t="$WORK/out"
  make_tree "$s"
  doc "$WORK/outside.doc" 1
  # An older target is replaced by the new conversion.
  mkdir -p "$t/Club letters"
  echo "old conversion" > "$t/Club letters/Welcome.doc"
  touch -d '2001-01-01' "$t/Club letters/Welcome.doc"
  local before
  before=$(snapshot "$s")

  "$TREE" --report "$WORK/report.tsv" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "exit status" 0 $?
  check "source unchanged" "$before" "$(snapshot "$s")"
  check "stderr" "" "$(cat "$WORK/stderr")"
  check_targets "$s" "$t"
  check "no temporary left" "" "$(find "$t" -name '.docconv-tree-*')"
  check "empty target" 0 "$(stat -c %s "$t/empty.doc")"

  check "converted lines" 13 "$(count_lines '^converted ' "$WORK/stdout")"
  check "skipped lines" 3 "$(count_lines '^skipped ' "$WORK/stdout")"
  grep -qxF 'converted new\nline.doc' "$WORK/stdout" || fail "escaped newline name not listed"
  check "summary" "Up to date: 0
Failed: 0
Skipped: 3 (not a regular file: 1, symbolic link: 2)
Left out: 0
Files: 16" "$(tail -n 5 "$WORK/stdout")"
  grep -q '^Converted: 13 (' "$WORK/stdout" || fail "converted count in summary"

  # The report: header, then every file in path order; folders only when
  # they failed.
  local expected rel size kind outcome
  expected=$'path\tsize\tkind\toutcome'
  while IFS= read -r -d '' rel; do
    rel=${rel#./}
    size=0
    kind=document
    outcome="Conversion Complete"
    if [[ -L "$s/$rel" ]]; then
      kind="link"
      outcome="skipped: symbolic link"
    elif [[ -p "$s/$rel" ]]; then
      kind=special
      outcome="skipped: not a regular file"
    else
      size=$(stat -c %s "$s/$rel")
      ((size > 0)) || outcome="Starting Conversion"
    fi
    rel=${rel//$'\n'/\\n}
    rel=${rel//$'\t'/\\t}
    expected+=$'\n'"$rel"$'\t'"$size"$'\t'"$kind"$'\t'"$outcome"
  done < <(cd "$s" && find . -mindepth 1 ! -type d -print0 | LC_ALL=C sort -z)
  # The walk sorts the names of each folder; with these names that is the
  # order of sorted paths.
  check "report" "$expected" "$(cut -f 1-4 "$WORK/report.tsv")"
  # Its last columns: each target's path, and the SHA-256 of the document
  # and of its target, as sha256sum gives them.
  local target sha targetSha
  while IFS=$'\t' read -r rel size kind outcome target sha targetSha; do
    # The escaped names are checked above.
    [[ $outcome == "Conversion Complete" && $rel != *\\* ]] || continue
    check "report: $rel's target" "$rel" "$target"
    check "report: $rel's checksum" "$(sha256sum < "$s/$rel" | cut -d ' ' -f 1)" "$sha"
    check "report: $rel's target's checksum" "$(sha256sum < "$t/$rel" | cut -d ' ' -f 1)" \
      "$targetSha"
  done < <(tail -n +2 "$WORK/report.tsv")

  # A second run over the finished tree finds it up to date.
  "$TREE" -q -j 1 "$s" "$t" > "$WORK/stdout" 2>&1
  check "quiet rerun exit status" 0 $?
  check "quiet rerun prints nothing" "" "$(cat "$WORK/stdout")"
  check_targets "$s" "$t"
}

case_options() {
  local s="$WORK/-src" t="$WORK/out" out
  mkdir -p "$s/sub"
  doc "$s/one.doc" 1
  doc "$s/sub/two.doc" 2

  out=$("$TREE" --help)
  check "--help status" 0 $?
  [[ $out == Usage:* ]] || fail "--help shows no usage"
  out=$("$TREE" --version)
  check "--version status" 0 $?
  [[ $out == "docconv-tree (docconv) "* ]] || fail "--version: $out"

  out=$("$TREE" -n -- "$s" "$t")
  check "dry run status" 0 $?
  [[ ! -e $t ]] || fail "dry run created the target folder"
  check "dry run" "would convert one.doc
would convert sub/two.doc" "$(head -n 2 <<< "$out")"

  out=$("$TREE" -j 2 -- "$s" "$t" 2>&1)
  check "-j 2 status" 0 $?
  check_targets "$s" "$t"

  # On a terminal: one progress line redrawn in place, no per-file lines.
  if command -v script > /dev/null; then
    rm -rf "$t"
    script -qec "$(printf '%q ' "$TREE" -j 1 -- "$s" "$t")" /dev/null > "$WORK/tty" < /dev/null
    check "terminal run status" 0 $?
    grep -q $'\r\e\[K2/2 files  .* left' "$WORK/tty" || fail "no progress line on a terminal"
    grep -q '^converted ' "$WORK/tty" && fail "per-file lines on a terminal"
    grep -q 'Converted: 2 (' "$WORK/tty" || fail "no summary on a terminal"
  else
    echo "script is missing: the terminal output is not checked"
  fi

  # Standard output as the report, and the same run without syncing.
  rm -rf "$t"
  out=$("$TREE" -q --no-sync --report - -- "$s" "$t")
  check "--report - status" 0 $?
  check "--report -" "path	size	kind	outcome
one.doc	$(stat -c %s "$s/one.doc")	document	Conversion Complete
sub/two.doc	$(stat -c %s "$s/sub/two.doc")	document	Conversion Complete" "$(cut -f 1-4 <<< "$out")"
  check_targets "$s" "$t"

  # A failed document leaves the target it had alone.
  chmod 000 "$s/one.doc"
  echo keep > "$t/one.doc"
  touch -d '2001-01-01' "$t/one.doc"  # older than its document: no edit of the user's
  if [[ -r $s/one.doc ]]; then
    echo "root reads anything: a document that cannot be read is not checked here"
  else
    "$TREE" -q -- "$s" "$t" 2> "$WORK/stderr"
    check "unreadable document status" 1 $?
    check "unreadable document" "docconv-tree: one.doc: Error in Opening Files (Permission denied)" \
      "$(cat "$WORK/stderr")"
    check "its old target kept" keep "$(cat "$t/one.doc")"
  fi
  chmod 644 "$s/one.doc"

  # A file whose target would be named as the run names its temporaries
  # fails, whatever makes its name (its own, a copy's, --suffix, --to
  # text), in every run: a later run would take it for one a killed run
  # left. A file of that name in a target folder that no run made (it has
  # no temporary's mark) is the user's, and stays.
  rm -rf "$t"
  local temp=.docconv-tree-0123456789abcdef.tmp mode
  doc "$s/$temp" 3
  printf 'a modern text\n' > "$s/sub/$temp"
  for mode in "" "--to text" "--suffix .tmp" "--others convert"; do
    for run in first second; do
      # shellcheck disable=SC2086
      "$TREE" -q $mode -- "$s" "$t" 2> "$WORK/stderr"
      check "[$mode] $run: temporary's name status" 1 $?
      grep -qF "its target's name is kept for the temporary files of docconv-tree" "$WORK/stderr" ||
        fail "[$mode] $run: temporary's name: $(cat "$WORK/stderr")"
      check "[$mode] $run: no temporary's name in the target" "" \
        "$(find "$t" -name "$temp" ! -path "$t/$temp")"
    done
  done
  : > "$t/sub/$temp"
  "$TREE" -q -- "$s" "$t" 2> /dev/null
  [[ -e $t/sub/$temp ]] || fail "a user's file of a temporary's name was removed"
  rm "$s/$temp" "$s/sub/$temp"
  # A target folder that is a symbolic link is not written through: it
  # could lead anywhere, the source tree included.
  rm -rf "$t" && mkdir -p "$t" "$WORK/elsewhere" && ln -s "$WORK/elsewhere" "$t/sub"
  "$TREE" -q -- "$s" "$t" 2> "$WORK/stderr"
  check "linked target folder status" 1 $?
  check "linked target folder" "docconv-tree: sub: target folder is a symbolic link
docconv-tree: sub/two.doc: its target folder could not be made" "$(cat "$WORK/stderr")"
  check "nothing written through the link" "" "$(ls -A "$WORK/elsewhere")"

  # A folder where a target should go, and a file where a folder should.
  rm -rf "$t" && mkdir -p "$t/one.doc" && echo file > "$t/sub"
  "$TREE" -q -j 1 -- "$s" "$t" 2> "$WORK/stderr"
  check "blocked targets status" 1 $?
  check "blocked targets" "docconv-tree: sub: cannot create folder: a file of that name exists
docconv-tree: sub/two.doc: its target folder could not be made
docconv-tree: one.doc: not moved into place: Is a directory" "$(cat "$WORK/stderr")"
  check "blocking file kept" file "$(cat "$t/sub")"

  # Bad usage.
  local args
  for args in "" "$s" "$s $t extra" "-j 0 $s $t" "-j x $s $t" "-j" "--bogus $s $t" \
    "--report $s $t" "-x $s $t"; do
    # shellcheck disable=SC2086
    "$TREE" $args > /dev/null 2> "$WORK/stderr"
    check "usage '$args' status" 2 $?
    [[ -s $WORK/stderr ]] || fail "usage '$args' gives no message"
  done
}

# Runs a command as an unprivileged user when run as root.
as_user() {
  if ((EUID == 0)); then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  else
    "$@"
  fi
}

case_unreadable() {
  if ((EUID == 0)); then
    command -v setpriv > /dev/null || skip "setpriv is missing: cannot drop root"
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$TREE" -a -x "$DOCCONV" ||
      skip "user nobody cannot reach the built programs"
  fi
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s/locked" "$t"
  doc "$s/readable.doc" 1
  doc "$s/secret.doc" 2
  doc "$s/locked/hidden.doc" 3
  echo "earlier conversion" > "$t/secret.doc"
  touch -d '2001-01-01' "$t/secret.doc"  # older than its document: no edit of the user's
  chmod 000 "$s/secret.doc" "$s/locked"
  ((EUID != 0)) || chown -R nobody:nogroup "$t"
  local before
  before=$(snapshot "$s")
  as_user "$TREE" --report "$t/report.tsv" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "exit status" 1 $?
  check "source unchanged" "$before" "$(snapshot "$s")"
  check "stderr" "docconv-tree: locked: cannot read folder: Permission denied
docconv-tree: secret.doc: Error in Opening Files (Permission denied)" \
    "$(LC_ALL=C sort "$WORK/stderr")"
  check "unreadable's target kept" "earlier conversion" "$(cat "$t/secret.doc")"
  reference "$s/readable.doc" "$WORK/expected"
  cmp -s "$WORK/expected" "$t/readable.doc" || fail "readable document not converted"
  # Documents and folders are counted apart.
  check "summary" "Converted: 1
Up to date: 0
Failed: 1 (Error in Opening Files (Permission denied): 1)
Folders failed: 1 (cannot read folder: Permission denied: 1)
Skipped: 0
Left out: 0
Files: 2" "$(sed -e 's/ (.* files\/s)$//' "$WORK/stdout" | grep -v '^converted')"
  check "report" "path	size	kind	outcome
locked	0	folder	cannot read folder: Permission denied
readable.doc	$(stat -c %s "$s/readable.doc")	document	Conversion Complete
secret.doc	$(stat -c %s "$s/secret.doc")	-	Error in Opening Files (Permission denied)" \
    "$(cut -f 1-4 "$t/report.tsv")"
  check "no temporary left" "" "$(find "$t" -name '.docconv-tree-*')"
}

case_interrupt() {
  local s="$WORK/src" t="$WORK/out" i
  mkdir -p "$s/part one" "$s/part two"
  for ((i = 0; i < 30; ++i)); do
    doc "$s/part one/document $i.doc" "$i"
    doc "$s/part two/document $i.doc" "$((i + 3))"
  done
  local before
  before=$(snapshot "$s")
  # The run stops itself just before one document; Ctrl-C then reaches its
  # whole process group, as from a terminal, and it goes on.
  local stop="part two/document 5.doc"
  DOCCONV_TREE_TEST_PAUSE="open:$stop" setsid "$TREE" -j 1 --report "$WORK/r.tsv" "$s" "$t" \
    > /dev/null 2> "$WORK/stderr" &
  local pid=$!
  wait_stopped "$pid" || return
  kill -INT -- "-$(awk '{ print $5 }' "/proc/$pid/stat")"
  kill -CONT "$pid"
  wait "$pid"
  check "interrupted exit status" 130 $?
  check "source unchanged" "$before" "$(snapshot "$s")"
  grep -q 'interrupted after converting' "$WORK/stderr" || fail "no word of the interruption"
  check "no temporary left" "" "$(find "$t" -name '.docconv-tree-*')"
  [[ ! -e $t/$AID ]] || fail "a stopped run wrote a finding aid"
  # Every document before the stop is converted, the one in hand may be,
  # none after it is; whatever has a final name is a whole conversion.
  local expected got
  expected=$(cd "$s" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | sed "\|^$stop\$|,\$d")
  got=$(targets_in "$t" -type f | sed 's|^\./||' | LC_ALL=C sort | grep -vxF "$stop")
  check "converted before the stop" "$expected" "$got"
  local rel
  while IFS= read -r -d '' rel; do
    reference "$s/$rel" "$WORK/expected"
    cmp -s "$WORK/expected" "$t/$rel" || fail "partial target under its final name: $rel"
  done < <(targets_in "$t" -type f -print0)
  grep -q $'^part two/document 6.doc\t[0-9]*\t-\tnot converted\t' "$WORK/r.tsv" ||
    fail "report does not list the documents not converted"
  # Running it again converts exactly what is left, and finishes the job.
  local done_before
  done_before=$(targets_in "$t" -type f -printf '%P\n' | LC_ALL=C sort)
  "$TREE" "$s" "$t" > "$WORK/stdout"
  check "rerun exit status" 0 $?
  check "rerun converts the rest" \
    "$(cd "$s" && find . -type f -printf '%P\n' | LC_ALL=C sort | grep -vxF -f <(echo "$done_before"))" \
    "$(sed -n 's/^converted //p' "$WORK/stdout" | LC_ALL=C sort)"
  check "rerun leaves what was done" "$done_before" \
    "$(sed -n 's/^up to date //p' "$WORK/stdout" | LC_ALL=C sort)"
  check_targets "$s" "$t"
  [[ -s $t/$AID ]] || fail "the run again wrote no finding aid"

  # Stopped while it reads the source tree: it says how far it got.
  DOCCONV_TREE_TEST_PAUSE="walk:part two" setsid "$TREE" "$s" "$WORK/other" \
    > /dev/null 2> "$WORK/stderr" &
  pid=$!
  wait_stopped "$pid" || return
  kill -TERM -- "-$(awk '{ print $5 }' "/proc/$pid/stat")"
  kill -CONT "$pid"
  wait "$pid"
  check "interrupted walk exit status" 143 $?
  check "interrupted walk" "docconv-tree: interrupted while reading the source tree, after 30 \
documents in 2 folders; nothing was converted" "$(cat "$WORK/stderr")"
  [[ ! -e $WORK/other ]] || fail "an interrupted walk made the target folder"
}

case_refusals() {
  local s="$WORK/src" t
  mkdir -p "$s/sub" "$WORK/holder"
  doc "$s/one.doc" 1
  ln -s "$s" "$WORK/link to src"
  ln -s "$WORK/src/sub" "$WORK/holder/into"
  echo x > "$WORK/file"
  mkdir "$WORK/bind" && ln -s ../src "$WORK/bind/same"
  local before
  before=$(snapshot "$s")
  local src target
  while IFS='|' read -r src target; do
    "$TREE" "$src" "$target" > /dev/null 2> "$WORK/stderr"
    check "refuse '$src' '$target'" 2 $?
    [[ -s $WORK/stderr ]] || fail "refusal of '$src' '$target' gives no message"
  done << EOF
$s|$s
$s|$s/
$s|$s/sub
$s|$s/new/deeper
$s|$WORK/link to src/out
$s|$WORK/holder/into/out
$s|$WORK/nothing/../src/x
$s|$WORK/bind/same
$WORK/missing|$WORK/out
$s|$WORK/file
$s/sub|$s/../
$s/sub|$WORK
EOF
  "$TREE" --report "$s/report.tsv" "$s" "$WORK/out" > /dev/null 2>&1
  check "report inside the source" 2 $?
  check "source unchanged" "$before" "$(snapshot "$s")"
  [[ ! -e $WORK/out && ! -e $s/new ]] || fail "a refused run created a folder"
}

run_case
