#!/usr/bin/env bash
# End-to-end tests of docconv-tree on generated trees.
# Usage: tree_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR
# Cases: convert options unreadable interrupt refusals. Exit 77 is a skip.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4
SKIP=77

WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

check() {  # check DESCRIPTION EXPECTED ACTUAL
  [[ "$2" == "$3" ]] || fail "$1: expected [$2], got [$3]"
}

# A document: a corpus document when the corpus is there, else made-up
# text in the source convention (high-bit word ends, both line ends).
doc() {  # doc FILE N
  local corpus=("$CORPUS"/doc*.bin)
  if [[ -e ${corpus[0]} ]]; then
    cat "${corpus[$(($2 % ${#corpus[@]}))]}" > "$1"
  else
    local i
    for ((i = 0; i <= $2 % 7; ++i)); do
      printf 'Line %d of a documen\xf4 \x8d\nwith a hard end\r\n' "$i"
    done > "$1"
  fi
}

# The source tree: long names with blanks, nesting, an empty document, odd
# bytes in names, a folder named like a document, names that are the job
# folder's own, a link and a pipe.
make_tree() {  # make_tree DIR
  local s=$1
  mkdir -p "$s/Club letters/1987/Autumn" "$s/a/b/c/d" "$s/report.doc" "$s/empty folder"
  doc "$s/Club letters/1987/Spring meeting of the committee, with minutes.doc" 1
  doc "$s/Club letters/1987/Autumn/-Autumn letter.doc" 2
  doc "$s/Club letters/Welcome.doc" 3
  doc "$s/a/b/c/d/deep.doc" 4
  doc "$s/report.doc/inside.doc" 5
  doc "$s/"$'new\nline.doc' 6
  doc "$s/"$'tab\there.doc' 7
  doc "$s/Brief an Müller.doc" 8
  doc "$s/"$'\xe9t\xe9 latin-1.doc' 9
  doc "$s/IN.DOC" 10
  doc "$s/out.txt" 11
  doc "$s/LARGE.DOC" 16
  : > "$s/empty.doc"
  ln -s ../outside.doc "$s/link.doc"
  ln -s a "$s/link to folder"
  mkfifo "$s/pipe.doc"
}

# Every entry with its type, mode, size, mtime, ctime and content digest;
# atime is left out: reading a file may set it (relatime), and that is no
# change to the tree. What the user running the tests cannot read is
# compared by its attributes alone.
snapshot() {  # snapshot DIR
  (cd "$1" && find . -printf '%p\t%y %m %s %T@ %C@\n' 2> /dev/null | LC_ALL=C sort &&
    find . -type f -print0 2> /dev/null | LC_ALL=C sort -z | xargs -0 -r sha256sum 2> /dev/null)
}

# What docconv alone makes of a file, converted under an 8.3 name.
reference() {  # reference FILE OUT
  local r="$WORK/ref"
  rm -rf "$r" && mkdir "$r"
  cp -- "$1" "$r/IN.DOC"
  (cd "$r" && "$DOCCONV" IN.DOC OUT.TXT > /dev/null)
  mv "$r/OUT.TXT" "$2"
}

# Every regular file of the source has a target equal to what docconv
# alone makes of it; the target tree holds nothing else.
check_targets() {  # check_targets SOURCE TARGET
  local rel
  while IFS= read -r -d '' rel; do
    reference "$1/$rel" "$WORK/expected"
    cmp -s "$WORK/expected" "$2/$rel" || fail "target of '$rel' differs from docconv's own"
  done < <(cd "$1" && find . -type f -print0)
  check "target tree" "$(cd "$1" && find . \( -type f -o -type d \) -print | LC_ALL=C sort)" \
    "$(cd "$2" && find . -print | LC_ALL=C sort)"
}

count_lines() { grep -c -- "$1" "$2" || true; }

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
  check "no job folder left" "" "$(find "$t" -name '.docconv-tree-*')"
  check "empty target" 0 "$(stat -c %s "$t/empty.doc")"

  check "converted lines" 13 "$(count_lines '^converted ' "$WORK/stdout")"
  check "skipped lines" 3 "$(count_lines '^skipped ' "$WORK/stdout")"
  grep -qxF 'converted new\nline.doc' "$WORK/stdout" || fail "escaped newline name not listed"
  check "summary" "Failed: 0
Skipped: 3 (not a regular file: 1, symbolic link: 2)" "$(tail -n 2 "$WORK/stdout")"
  grep -q '^Converted: 13 of 13 (' "$WORK/stdout" || fail "converted count in summary"

  # The report: header, then every file in path order; folders only when
  # they failed.
  local expected rel size outcome
  expected=$'path\tsize\toutcome'
  while IFS= read -r -d '' rel; do
    rel=${rel#./}
    size=0
    outcome="Conversion Complete"
    if [[ -L "$s/$rel" ]]; then
      outcome="skipped: symbolic link"
    elif [[ -p "$s/$rel" ]]; then
      outcome="skipped: not a regular file"
    else
      size=$(stat -c %s "$s/$rel")
      ((size > 0)) || outcome="Starting Conversion"
    fi
    rel=${rel//$'\n'/\\n}
    rel=${rel//$'\t'/\\t}
    expected+=$'\n'"$rel"$'\t'"$size"$'\t'"$outcome"
  done < <(cd "$s" && find . -mindepth 1 ! -type d -print0 | LC_ALL=C sort -z)
  # The walk sorts the names of each folder; with these names that is the
  # order of sorted paths.
  check "report" "$expected" "$(cat "$WORK/report.tsv")"

  # A second run over the finished tree converts it again, the same.
  "$TREE" -q -j 1 "$s" "$t" > "$WORK/stdout" 2>&1
  check "quiet rerun exit status" 0 $?
  check "quiet rerun prints nothing" "" "$(cat "$WORK/stdout")"
  check_targets "$s" "$t"
}

# A stand-in for docconv that prints what FAKE_OUTPUT holds (printf
# escapes), writes FAKE_BYTES bytes of target, and may die by a signal.
make_fake() {
  cat > "$WORK/fake" << 'EOF'
#!/usr/bin/env bash
head -c "${FAKE_BYTES:-0}" /dev/zero > "$DOCCONV_DRIVE_X/OUT.TXT"
printf "$FAKE_OUTPUT"
[[ -z ${FAKE_SIGNAL:-} ]] || kill -s "$FAKE_SIGNAL" $$
exit "${FAKE_STATUS:-0}"
EOF
  chmod +x "$WORK/fake"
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
  check "dry run" "would convert one.doc ($(stat -c %s "$s/one.doc") bytes)
would convert sub/two.doc ($(stat -c %s "$s/sub/two.doc") bytes)" "$(head -n 2 <<< "$out")"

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
    grep -q 'Converted: 2 of 2' "$WORK/tty" || fail "no summary on a terminal"
  else
    echo "script is missing: the terminal output is not checked"
  fi

  # docconv's exit status is 0 whatever happens: only its lines tell. An
  # error line fails the document even when "Conversion Complete" follows,
  # and a failed document leaves the existing target alone.
  make_fake
  local output bytes signal status message
  while IFS='|' read -r output bytes signal status message; do
    rm -rf "$t" && mkdir -p "$t/sub" && echo keep > "$t/one.doc"
    FAKE_OUTPUT=$output FAKE_BYTES=$bytes FAKE_SIGNAL=$signal FAKE_STATUS=$status \
      DOCCONV="$WORK/fake" "$TREE" -q -j 1 --report "$WORK/r.tsv" -- "$s" "$t" 2> "$WORK/stderr"
    check "[$message] exit status" 1 $?
    check "[$message] old target kept" keep "$(cat "$t/one.doc")"
    check "[$message] no new target" "" "$(find "$t/sub" -type f)"
    check "[$message] report" "one.doc"$'\t'"$(stat -c %s "$s/one.doc")"$'\t'"$message" \
      "$(sed -n 2p "$WORK/r.tsv")"
    check "[$message] stderr" "docconv-tree: one.doc: $message" "$(head -n 1 "$WORK/stderr")"
  done << 'EOF'
Starting Conversion\r\n\a\r\nError in Translation\r\nConversion Complete\r\n|256|||Error in Translation
\a\r\nError in Opening Files\r\n|0|||Error in Opening Files
Starting Conversion\r\n\a\r\nError in Closing Files\r\n|128|||Error in Closing Files
Starting Conversion\r\n|128|||Starting Conversion
Starting Conversion\r\nConversion Complete|128|||docconv ended mid-line
Starting Conversion\r\nConversion Complete\r\n|128|KILL||docconv ended by signal 9
Starting Conversion\r\nConversion Complete\r\n|128||3|docconv ended with status 3
|0|||docconv printed nothing
EOF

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
  DOCCONV=/nonexistent "$TREE" "$s" "$WORK/other" 2> /dev/null
  check "missing docconv" 2 $?
  [[ ! -e $WORK/other ]] || fail "missing docconv created the target"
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
    command -v setpriv > /dev/null || { echo "setpriv is missing: cannot drop root"; exit $SKIP; }
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$TREE" -a -x "$DOCCONV" ||
      { echo "user nobody cannot reach the built programs"; exit $SKIP; }
  fi
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s/locked" "$t"
  doc "$s/readable.doc" 1
  doc "$s/secret.doc" 2
  doc "$s/locked/hidden.doc" 3
  echo "earlier conversion" > "$t/secret.doc"
  chmod 000 "$s/secret.doc" "$s/locked"
  ((EUID != 0)) || chown -R nobody:nogroup "$t"
  local before
  before=$(snapshot "$s")
  as_user "$TREE" --report "$t/report.tsv" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "exit status" 1 $?
  check "source unchanged" "$before" "$(snapshot "$s")"
  check "stderr" "docconv-tree: locked: cannot read folder: Permission denied
docconv-tree: secret.doc: Error in Opening Files" "$(LC_ALL=C sort "$WORK/stderr")"
  check "unreadable's target kept" "earlier conversion" "$(cat "$t/secret.doc")"
  reference "$s/readable.doc" "$WORK/expected"
  cmp -s "$WORK/expected" "$t/readable.doc" || fail "readable document not converted"
  check "summary" "Failed: 2 (Error in Opening Files: 1, cannot read folder: Permission denied: 1)" \
    "$(grep '^Failed' "$WORK/stdout")"
  check "report" "path	size	outcome
locked	0	cannot read folder: Permission denied
readable.doc	$(stat -c %s "$s/readable.doc")	Conversion Complete
secret.doc	$(stat -c %s "$s/secret.doc")	Error in Opening Files" "$(cat "$t/report.tsv")"
  check "no job folder left" "" "$(find "$t" -name '.docconv-tree-*')"
}

case_interrupt() {
  local s="$WORK/src" t="$WORK/out" i
  mkdir -p "$s/part one" "$s/part two"
  for ((i = 0; i < 120; ++i)); do
    doc "$s/part one/document $i.doc" "$i"
    doc "$s/part two/document $i.doc" "$((i + 3))"
  done
  # A docconv that takes its time, so the stop lands midway, and has a
  # partial target in hand meanwhile.
  cat > "$WORK/slow" << EOF
#!/usr/bin/env bash
echo partial > "\$DOCCONV_DRIVE_X/OUT.TXT"
sleep 0.05
exec "$DOCCONV" "\$@"
EOF
  chmod +x "$WORK/slow"
  local before
  before=$(snapshot "$s")
  DOCCONV="$WORK/slow" "$TREE" -j 2 --report "$WORK/r.tsv" "$s" "$t" > /dev/null 2> "$WORK/stderr" &
  local pid=$!
  # Stop it once a few documents are done.
  for ((i = 0; i < 200; ++i)); do
    (($(find "$t" -name '*.doc' 2> /dev/null | wc -l) >= 5)) && break
    sleep 0.1
  done
  kill -INT "$pid"
  wait "$pid"
  check "interrupted exit status" 130 $?
  check "source unchanged" "$before" "$(snapshot "$s")"
  grep -q 'interrupted after converting' "$WORK/stderr" || fail "no word of the interruption"
  check "no job folder left" "" "$(find "$t" -name '.docconv-tree-*')"
  local converted
  converted=$(find "$t" -type f | wc -l)
  ((converted > 0 && converted < 240)) || fail "the stop did not land midway: $converted of 240 converted"
  grep -q $'\tnot converted$' "$WORK/r.tsv" || fail "report lists no unconverted document"
  # Whatever has a final name is a whole conversion.
  local rel
  while IFS= read -r -d '' rel; do
    reference "$s/$rel" "$WORK/expected"
    cmp -s "$WORK/expected" "$t/$rel" || fail "partial target under its final name: $rel"
  done < <(cd "$t" && find . -type f -print0)
  # Running it again finishes the job.
  "$TREE" -q "$s" "$t"
  check "rerun exit status" 0 $?
  check_targets "$s" "$t"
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
$WORK/file|$WORK/out
$s|$WORK/file
$s/sub|$s/../
$s/sub|$WORK
EOF
  "$TREE" --report "$s/report.tsv" "$s" "$WORK/out" > /dev/null 2>&1
  check "report inside the source" 2 $?
  check "source unchanged" "$before" "$(snapshot "$s")"
  [[ ! -e $WORK/out && ! -e $s/new ]] || fail "a refused run created a folder"
}

"case_$CASE"
if ((FAILURES > 0)); then
  echo "$CASE: $FAILURES failures" >&2
  exit 1
fi
echo "$CASE: passed"
