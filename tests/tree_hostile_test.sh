#!/usr/bin/env bash
# docconv-tree on hostile trees: bind mounts, a FAT file system through FUSE,
# links swapped in while it runs, resource limits, report paths, a full
# standard output, a target subfolder on another file system, syncing, and
# a run killed outright. Each case builds its situation in a temporary
# folder (and, where it mounts, in a private mount namespace), touches
# nothing outside it, and checks that the source tree is unchanged.
# Usage: tree_hostile_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR
# Cases: bind fat race limits report stdout crossdev sync kill. Exit 77 is a
# skip.
set -uo pipefail

CASE=$1
# shellcheck source=tests/skip_lib.sh
source "$(dirname "$0")/skip_lib.sh"

# Cases that mount run in a private mount namespace, so that whatever they
# mount goes away with them.
# shellcheck source=tests/mount_namespace.sh
source "$(dirname "$0")/mount_namespace.sh"
if [[ $CASE =~ ^(bind|fat|report|crossdev)$ ]]; then
  in_private_mount_namespace "$CASE" "to mount" "$@"
fi

TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

# A small source tree: documents at the top and in a folder.
small_tree() {  # small_tree DIR
  mkdir -p "$1/sub"
  doc "$1/a.doc" 1
  doc "$1/b.doc" 2
  doc "$1/sub/x.doc" 3
  doc "$1/sub/y.doc" 4
}

no_temporaries() {  # no_temporaries DIR
  check "no temporary left in $1" "" "$(find "$1" -name '.docconv-tree-*' 2> /dev/null)"
}

# Both directions of a bind mount between the trees, and one inside the
# target: refused before any work, and nothing of the source written.
case_bind() {
  local s="$WORK/src" t="$WORK/out" before
  small_tree "$s"
  before=$(snapshot "$s")

  # The target is a bind mount of a folder inside the source.
  mkdir "$t"
  mount --bind "$s/sub" "$t"
  "$TREE" -q "$s" "$t" 2> "$WORK/stderr"
  check "target a bind of a source folder: status" 2 $?
  grep -q 'folder of the source tree' "$WORK/stderr" || fail "no word why: $(cat "$WORK/stderr")"
  umount "$t"

  # The source is a bind mount of a folder inside the target, and the run
  # would enter that folder as a target folder.
  local s2="$WORK/src2"
  mkdir -p "$t/inner/inner" "$s2"
  doc "$t/inner/x.doc" 5
  doc "$t/inner/inner/x.doc" 6
  mount --bind "$t/inner" "$s2"
  local before2
  before2=$(snapshot "$s2")
  "$TREE" -q "$s2" "$t" 2> "$WORK/stderr"
  check "source a bind of a target folder: status" 2 $?
  check "source a bind of a target folder: source unchanged" "$before2" "$(snapshot "$s2")"
  umount "$s2"

  # A target subfolder that is a bind mount of a source folder.
  rm -rf "$t" && mkdir -p "$t/sub"
  mount --bind "$s/sub" "$t/sub"
  "$TREE" -q "$s" "$t" 2> "$WORK/stderr"
  check "target subfolder a bind of a source folder: status" 2 $?
  check "nothing converted" "" "$(find "$t" -maxdepth 1 -type f)"
  umount "$t/sub"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# A FAT target through fusefat: no links needed, two documents whose names
# differ only in case never share one target, and times are kept, and
# compared, at the 2 seconds FAT keeps.
case_fat() {
  local s="$WORK/src" m="$WORK/fat" before
  mkdir -p "$s/Club letters" "$m"
  doc "$s/LETTER.DOC" 1
  doc "$s/letter.doc" 2
  doc "$s/Club letters/Spring meeting of the committee.doc" 3
  : > "$s/empty.doc"
  touch -d '1987-03-14 10:00:03.5' "$s/LETTER.DOC"
  touch -d '1988-02-02 02:02:03.25' "$s/Club letters"
  before=$(contents "$s")
  fat_image fat "$WORK/fat.img"
  fat_mount fat "$WORK/fat.img" "$m" rw+

  "$TREE" --report "$WORK/r.tsv" "$s" "$m/out" > "$WORK/stdout" 2> "$WORK/stderr"
  check "status" 1 $?
  check "stderr" "docconv-tree: letter.doc: its target is the target of LETTER.DOC in this run" \
    "$(cat "$WORK/stderr")"
  reference "$s/LETTER.DOC" "$WORK/expected"
  cmp -s "$WORK/expected" "$m/out/LETTER.DOC" || fail "the first target did not stay"
  reference "$s/Club letters/Spring meeting of the committee.doc" "$WORK/expected"
  cmp -s "$WORK/expected" "$m/out/Club letters/Spring meeting of the committee.doc" ||
    fail "a long name in a folder was not converted"
  check "empty target" 0 "$(stat -c %s "$m/out/empty.doc")"
  grep -q '^Converted: 3 ' "$WORK/stdout" || fail "summary: $(cat "$WORK/stdout")"
  check "a document's time as FAT keeps it" "1987-03-14 10:00:02.000000000" \
    "$(TZ=UTC stat -c %y "$m/out/LETTER.DOC" | cut -d ' ' -f 1,2)"
  check "a folder's time as FAT keeps it" "1988-02-02 02:02:02.000000000" \
    "$(TZ=UTC stat -c %y "$m/out/Club letters" | cut -d ' ' -f 1,2)"
  no_temporaries "$m"

  # Run again: up to date at FAT's precision, the collision told again.
  "$TREE" "$s" "$m/out" > "$WORK/stdout" 2> "$WORK/stderr"
  check "rerun status" 1 $?
  grep -qx 'Up to date: 3' "$WORK/stdout" || fail "rerun: $(cat "$WORK/stdout")"
  reference "$s/LETTER.DOC" "$WORK/expected"
  cmp -s "$WORK/expected" "$m/out/LETTER.DOC" || fail "rerun: the first target did not stay"
  # Half a second later is a time FAT tells apart here: converted again.
  touch -d '1987-03-14 10:00:04' "$s/LETTER.DOC"
  "$TREE" "$s" "$m/out" > "$WORK/stdout" 2> "$WORK/stderr"
  check "changed: converted" "converted LETTER.DOC" "$(grep '^converted ' "$WORK/stdout")"
  no_temporaries "$m"
  touch -d '1987-03-14 10:00:03.5' "$s/LETTER.DOC"
  check "source unchanged" "$before" "$(contents "$s")"

  # The root of the FAT file system as TARGET_DIR: converted into, its own
  # times left as they are (a file system's root keeps them).
  "$TREE" -q "$s/Club letters" "$m" 2> "$WORK/stderr"
  check "into the root: status" 0 $?
  mountpoint -q "$m" || fail "the FAT file system went away"
  [[ -f "$m/Spring meeting of the committee.doc" ]] || fail "not converted into the root"
  fat_unmount "$m"
}

# Starts the tool paused before a document (or at its naming); the racer
# then changes the tree, and the tool goes on.
start_paused() {  # start_paused PHASE:REL ARGS...
  local at=$1
  shift
  DOCCONV_TREE_TEST_PAUSE=$at "$TREE" "$@" > "$WORK/stdout" 2> "$WORK/stderr" &
  PAUSED=$!
  wait_stopped "$PAUSED"
}

resume() {  # resume; sets STATUS
  kill -CONT "$PAUSED"
  wait "$PAUSED"
  STATUS=$?
}

# What a racer's moving things back and forth leaves as it was: every
# entry's type and every file's mode, size, modification time and content.
contents() {  # contents DIR
  (cd "$1" && find . -printf '%p\t%y\n' | LC_ALL=C sort &&
    find . -type f -printf '%p\t%m %s %T@\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

case_race() {
  local s="$WORK/src" t="$WORK/out" before
  small_tree "$s"
  printf 'the combination of the safe\r\n' > "$WORK/private"
  chmod 600 "$WORK/private"
  mkdir "$WORK/outside"
  doc "$WORK/outside/o.doc" 7
  before=$(contents "$s")

  # A document swapped for a link to a private file after the walk.
  start_paused open:b.doc -j 1 "$s" "$t" || return
  mv "$s/b.doc" "$WORK/b.away" && ln -s "$WORK/private" "$s/b.doc"
  resume
  rm "$s/b.doc" && mv "$WORK/b.away" "$s/b.doc"
  check "link for a document: status" 1 $STATUS
  check "link for a document" \
    "docconv-tree: b.doc: Error in Opening Files (replaced by a symbolic link since the tree was read)" \
    "$(cat "$WORK/stderr")"
  [[ ! -e $t/b.doc ]] || fail "a target was made from the link"
  grep -rq combination "$t" && fail "the private file reached the target tree"

  # A document swapped for another file.
  rm -rf "$t"
  start_paused open:b.doc -j 1 "$s" "$t" || return
  mv "$s/b.doc" "$WORK/b.away" && cp "$WORK/private" "$s/b.doc"
  resume
  rm "$s/b.doc" && mv "$WORK/b.away" "$s/b.doc"
  check "another file for a document: status" 1 $STATUS
  check "another file for a document" \
    "docconv-tree: b.doc: Error in Opening Files (replaced since the tree was read)" \
    "$(cat "$WORK/stderr")"

  # A source folder swapped for a link to a folder outside the tree.
  rm -rf "$t"
  start_paused open:b.doc -j 1 "$s" "$t" || return
  mv "$s/sub" "$WORK/sub.away" && ln -s "$WORK/outside" "$s/sub"
  resume
  rm "$s/sub" && mv "$WORK/sub.away" "$s/sub"
  check "link for a source folder: status" 1 $STATUS
  check "link for a source folder" \
    "docconv-tree: sub: folder replaced by a symbolic link since the tree was read
docconv-tree: sub/x.doc: its folder could not be opened
docconv-tree: sub/y.doc: its folder could not be opened" "$(cat "$WORK/stderr")"
  check "nothing from outside converted" "" "$(find "$t" -name o.doc)"

  # A link into the source put where a target folder is to be made.
  rm -rf "$t"
  start_paused open:b.doc -j 1 "$s" "$t" || return
  ln -s "$s/sub" "$t/sub"
  resume
  check "link for a target folder: status" 1 $STATUS
  check "link for a target folder" "docconv-tree: sub: target folder is a symbolic link
docconv-tree: sub/x.doc: its target folder could not be made
docconv-tree: sub/y.doc: its target folder could not be made" "$(cat "$WORK/stderr")"

  # A target folder swapped for a link into the source once entered: the
  # run goes on in the folder it entered, wherever that went.
  rm -rf "$t"
  start_paused open:sub/y.doc -j 1 "$s" "$t" || return
  mv "$t/sub" "$t/sub.moved" && ln -s "$s/sub" "$t/sub"
  resume
  check "link for an entered target folder: status" 0 $STATUS
  reference "$s/sub/y.doc" "$WORK/expected"
  cmp -s "$WORK/expected" "$t/sub.moved/y.doc" || fail "not converted into the folder entered"
  check "source unchanged" "$before" "$(contents "$s")"
}

case_limits() {
  local s="$WORK/src" t="$WORK/out" before i
  mkdir -p "$s"
  for ((i = 0; i < 40; ++i)); do doc "$s/document with a long name number $i.doc" "$i"; done
  before=$(snapshot "$s")

  # Few descriptors: fewer conversions at once, every document converted.
  (ulimit -n 24 && exec "$TREE" -q -j 64 "$s" "$t") 2> "$WORK/stderr"
  check "few descriptors: status" 0 $?
  grep -q 'only [0-9]* conversions\? at once, not 64' "$WORK/stderr" ||
    fail "few descriptors: no word of it: $(cat "$WORK/stderr")"
  check_targets "$s" "$t"

  # Few threads (a limit on processes holds a user, not root). The limit
  # counts every process of the user, so the run is made by a user of its
  # own, not by nobody, whom other tests run as at the same time. Eight
  # leaves room for the main thread, the record's writer, the placer, a
  # sanitizer's own thread and a few conversions. The documents are large
  # enough that those few are still at work when the run asks for more: a
  # conversion that ends lets another thread start.
  local uid=64917 large="$WORK/large"
  if ((EUID == 0)) && command -v setpriv > /dev/null &&
    setpriv --reuid=$uid --regid=$uid --clear-groups test -x "$TREE"; then
    mkdir -p "$large"
    for ((i = 0; i < 40000; ++i)); do printf 'Line %d of a large documen\xf4 \x8d\nhard end\r\n' "$i"; done \
      > "$large/large 0.doc"
    for ((i = 1; i < 32; ++i)); do cp "$large/large 0.doc" "$large/large $i.doc"; done
    rm -rf "$t" && mkdir "$t" && chown $uid:$uid "$t"
    setpriv --reuid=$uid --regid=$uid --clear-groups \
      bash -c 'ulimit -u 8 && exec "$@"' limit "$TREE" -q -j 64 "$large" "$t" 2> "$WORK/stderr"
    check "few threads: status" 0 $?
    grep -q 'only [0-9]* conversions\? at once, not 64: Resource temporarily unavailable' \
      "$WORK/stderr" || fail "few threads: no word of it: $(cat "$WORK/stderr")"
    check_targets "$large" "$t"
  else
    echo "not root: the limit on threads is not checked"
  fi

  # A file-size limit: a target that passes it fails, the others convert,
  # and the report and the record that pass it are told of, the report
  # not left half-written.
  local small="$WORK/small"
  mkdir "$small"
  for ((i = 0; i < 400; ++i)); do
    printf 'A short documen\xf4 number %d\r\n' "$i" > "$small/a short document with a long name $i.doc"
  done
  head -c 100000 /dev/zero | tr '\0' 'x' > "$small/large.doc"
  (ulimit -f 64 && exec "$TREE" -q --report "$WORK/r.tsv" "$small" "$WORK/small-out") 2> "$WORK/stderr"
  check "file-size limit: status" 1 $?
  check "file-size limit" "docconv-tree: large.doc: Error in Closing Files (File too large)
docconv-tree: the record of conversions: the record '$WORK/small-out/$RECORD' cannot be read or \
written (disk I/O error)
docconv-tree: cannot write the report '$WORK/r.tsv': File too large" "$(cat "$WORK/stderr")"
  [[ ! -e $WORK/r.tsv ]] || fail "a report was left"
  no_temporaries "$WORK"
  [[ ! -e $WORK/small-out/large.doc ]] || fail "a partial target was left"
  reference "$small/a short document with a long name 7.doc" "$WORK/expected"
  cmp -s "$WORK/expected" "$WORK/small-out/a short document with a long name 7.doc" ||
    fail "a document within the limit was not converted"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# Report paths, in a private mount namespace with a /dev of its own, so
# that the real device nodes are never at stake.
case_report() {
  local s="$WORK/src" t="$WORK/out" before
  small_tree "$s"
  before=$(snapshot "$s")
  mount -t tmpfs -o size=64k,mode=755 tmpfs /dev
  mknod -m 666 /dev/null c 1 3
  mknod -m 666 /dev/full c 1 7
  ln -s /proc/self/fd/1 /dev/stdout
  ln -s /proc/self/fd /dev/fd

  "$TREE" -q --report /dev/null "$s" "$t"
  check "/dev/null: status" 0 $?
  check "/dev/null stays a device" "character special file" "$(stat -c %F /dev/null)"

  rm -rf "$t"
  "$TREE" -q --report /dev/full "$s" "$t" 2> "$WORK/stderr"
  check "/dev/full: status" 1 $?
  check "/dev/full" "docconv-tree: cannot write the report '/dev/full': No space left on device" \
    "$(cat "$WORK/stderr")"
  check "/dev/full stays a device" "character special file" "$(stat -c %F /dev/full)"
  check_targets "$s" "$t"

  # The targets are there from the run before, and up to date.
  local expected
  expected=$(printf 'path\tsize\tkind\toutcome\n')
  for f in a.doc b.doc sub/x.doc sub/y.doc; do
    expected+=$'\n'"$f"$'\t'"$(stat -c %s "$s/$f")"$'\t'"document"$'\t'"up to date"
  done
  check "/dev/stdout" "$expected" "$("$TREE" -q --report /dev/stdout "$s" "$t" | cut -f 1-4)"
  check "/dev/stdout stays a link" "symbolic link" "$(stat -c %F /dev/stdout)"
  "$TREE" -q --report /dev/stdout "$s" "$t" > "$WORK/redirected"
  check "/dev/stdout into a file" "$expected" "$(cut -f 1-4 "$WORK/redirected")"

  mkfifo "$WORK/fifo"
  cat "$WORK/fifo" > "$WORK/from-fifo" &
  local reader=$!
  "$TREE" -q --report "$WORK/fifo" "$s" "$t"
  check "FIFO: status" 0 $?
  wait "$reader"
  check "FIFO" "$expected" "$(cut -f 1-4 "$WORK/from-fifo")"
  check "FIFO stays a FIFO" "fifo" "$(stat -c %F "$WORK/fifo")"

  # A link at the report's name is replaced, what it leads to untouched.
  echo untouched > "$WORK/elsewhere"
  ln -s "$WORK/elsewhere" "$WORK/linked.tsv"
  "$TREE" -q --report "$WORK/linked.tsv" "$s" "$t"
  check "linked report: status" 0 $?
  check "linked report" "$expected" "$(cut -f 1-4 "$WORK/linked.tsv")"
  check "linked report's target" untouched "$(cat "$WORK/elsewhere")"

  # Refused before any work: a folder it cannot write to, the path of a
  # target, a folder.
  mkdir "$WORK/readonly"
  mount -t tmpfs -o ro,size=64k tmpfs "$WORK/readonly"
  rm -rf "$t"
  "$TREE" -q --report "$WORK/readonly/r.tsv" "$s" "$t" 2> "$WORK/stderr"
  check "read-only folder: status" 2 $?
  check "read-only folder" \
    "docconv-tree: cannot write the report '$WORK/readonly/r.tsv': Read-only file system" \
    "$(cat "$WORK/stderr")"
  [[ ! -e $t ]] || fail "a refused run made the target folder"
  mkdir -p "$t/sub" && echo keep > "$t/sub/x.doc"
  "$TREE" -q --report "$t/sub/X.DOC" "$s" "$t" 2> "$WORK/stderr"
  check "report on a target: status" 2 $?
  check "report on a target" \
    "docconv-tree: cannot write the report '$t/sub/X.DOC': it would take the place of the target 'sub/X.DOC'" \
    "$(cat "$WORK/stderr")"
  check "that target kept" keep "$(cat "$t/sub/x.doc")"
  "$TREE" -q --report "$t" "$s" "$t" 2> "$WORK/stderr"
  check "report on a folder: status" 2 $?
  no_temporaries "$WORK"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# A standard output that cannot be written: the run says so and fails.
case_stdout() {
  [[ -c /dev/full ]] || skip "this system has no /dev/full"
  local s="$WORK/src" t="$WORK/out" before
  small_tree "$s"
  before=$(snapshot "$s")
  "$TREE" "$s" "$t" > /dev/full 2> "$WORK/stderr"
  check "full: status" 1 $?
  check "full" "docconv-tree: cannot write to standard output: No space left on device" \
    "$(cat "$WORK/stderr")"
  check_targets "$s" "$t"
  "$TREE" -q "$s" "$t" > /dev/full 2> "$WORK/stderr"
  check "quiet, nothing to write: status" 0 $?
  "$TREE" -q --report - "$s" "$t" > /dev/full 2> "$WORK/stderr"
  check "report to a full output: status" 1 $?
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# A target subfolder on a file system of its own, and a small one: its
# documents convert (temporaries are made in each target folder), and one
# that does not fit fails alone, leaving nothing behind.
case_crossdev() {
  local s="$WORK/src" t="$WORK/out" before
  small_tree "$s"
  head -c 300000 /dev/zero | tr '\0' 'x' > "$s/sub/large.doc"
  before=$(snapshot "$s")
  mkdir -p "$t/sub"
  mount -t tmpfs -o size=128k tmpfs "$t/sub"
  # One at a time, so that the large one does not fill the disk under the
  # others.
  "$TREE" -q -j 1 "$s" "$t" 2> "$WORK/stderr"
  check "status" 1 $?
  check "stderr" "docconv-tree: sub/large.doc: Error in Translation (No space left on device)" \
    "$(cat "$WORK/stderr")"
  local f
  for f in a.doc sub/x.doc sub/y.doc; do
    reference "$s/$f" "$WORK/expected"
    cmp -s "$WORK/expected" "$t/$f" || fail "$f not converted"
  done
  [[ ! -e $t/sub/large.doc ]] || fail "a partial target was left"
  no_temporaries "$t"
  umount "$t/sub"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# Every target reaches the disk before it gets its name, and its folder
# after: seen in the system calls.
case_sync() {
  command -v strace > /dev/null || skip "strace is missing"
  strace -f -o /dev/null true 2> /dev/null || skip "strace cannot trace here"
  local s="$WORK/src" t="$WORK/out" i
  local trace=fdatasync,syncfs,fsync,linkat,renameat,renameat2
  # A leak checker cannot work under strace.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  # A few documents: one fdatasync each; many: one syncfs for them all.
  for count in 3 40; do
    rm -rf "$s" "$t" && mkdir -p "$s/folder"
    for ((i = 0; i < count; ++i)); do doc "$s/folder/$i.doc" "$i"; done
    strace -f -qq -y -e trace=$trace -o "$WORK/trace" "$TREE" -q -j 4 "$s" "$t"
    check "[$count] status" 0 $?
    check_targets "$s" "$t"
    # One call a line: its name, and for a name made, the name; the record
    # of conversions syncs as SQLite does (its files, and its folder by
    # fdatasync), and is left aside.
    grep -v -e "$RECORD" -e "^[0-9]* *fdatasync([0-9]*<$t>)" "$WORK/trace" > "$WORK/trace.own"
    mv "$WORK/trace.own" "$WORK/trace"
    sed -E -e 's/^[0-9]+ +//' -e 's/<[^>]*>//g' \
      -e 's/^linkat\([^,]*, "[^"]*", [^,]*, "([^"]*)".*/name \1/' \
      -e 's/^renameat2?\([^,]*, "[^"]*", [^,]*, "([^"]*)".*/name \1/' -e 's/\(.*//' \
      "$WORK/trace" | grep -v '^name \.docconv-tree-' > "$WORK/calls"
    # The finding aid comes last, once the record is closed: its sync, its
    # name and its folder's sync are its own, and left aside too.
    awk '/^fdatasync$/ { sync = NR } /^name index\.html$/ { print sync - 1; exit }' \
      "$WORK/calls" > "$WORK/aid"
    [[ -s $WORK/aid ]] || fail "[$count] no finding aid was named"
    head -n "$(cat "$WORK/aid")" "$WORK/calls" > "$WORK/calls.own"
    mv "$WORK/calls.own" "$WORK/calls"
    check "[$count] names made" "$count" "$(grep -c '^name ' "$WORK/calls")"
    if ((count < 16)); then
      check "[$count] fdatasync calls" "$count" "$(grep -c '^fdatasync$' "$WORK/calls")"
    elif ! grep -q '^syncfs$' "$WORK/calls"; then
      # A slow run may have had its batch taken in parts, each small.
      check "[$count] fdatasync calls without a syncfs" "$count" \
        "$(grep -c '^fdatasync$' "$WORK/calls")"
    fi
    # No name before a sync, and a folder sync after the last name.
    local first_sync first_name last_name last_fsync
    first_sync=$(grep -nE '^(fdatasync|syncfs)$' "$WORK/calls" | head -n 1 | cut -d: -f1)
    first_name=$(grep -n '^name ' "$WORK/calls" | head -n 1 | cut -d: -f1)
    last_name=$(grep -n '^name ' "$WORK/calls" | tail -n 1 | cut -d: -f1)
    last_fsync=$(grep -n '^fsync$' "$WORK/calls" | tail -n 1 | cut -d: -f1)
    ((${first_sync:-999999} < ${first_name:-0})) || fail "[$count] a name was made before any sync"
    ((${last_fsync:-0} > ${last_name:-999999})) || fail "[$count] no folder sync after the last name"
  done

  rm -rf "$t"
  strace -f -qq -y -e trace=$trace -o "$WORK/trace" "$TREE" -q --no-sync "$s" "$t"
  check "--no-sync status" 0 $?
  check "--no-sync makes no sync of a target" "" \
    "$(grep -E 'sync' "$WORK/trace" | grep -v -e "$RECORD" -e "fdatasync([0-9]*<$t>)")"
  check_targets "$s" "$t"
}

# A run killed outright leaves nothing under a final name that is not a
# whole conversion; a named temporary it leaves is removed by the next run
# into that folder, unless a live run still holds it.
case_kill() {
  command -v flock > /dev/null || skip "flock is missing"
  local s="$WORK/src" t="$WORK/out" before way
  small_tree "$s"
  before=$(snapshot "$s")
  for way in named tmpfile; do
    rm -rf "$t" && mkdir -p "$t/sub"
    echo "earlier conversion" > "$t/sub/x.doc"
    touch -d '1980-01-02' "$t/sub/x.doc"  # older than its document
    if [[ $way == named ]]; then
      DOCCONV_TREE_TEST_NO_TMPFILE=1 start_paused name:sub/x.doc -j 1 "$s" "$t" || return
    else
      start_paused name:sub/x.doc -j 1 "$s" "$t" || return
    fi
    kill -KILL "$PAUSED"
    wait "$PAUSED" 2> /dev/null
    check "[$way] earlier target whole" "earlier conversion" "$(cat "$t/sub/x.doc")"
    (($(find "$t" -name '.docconv-tree-*.tmp' | wc -l) > 0)) || fail "[$way] no named temporary left"
    local rel
    while IFS= read -r -d '' rel; do
      [[ $rel == sub/x.doc ]] && continue
      reference "$s/$rel" "$WORK/expected"
      cmp -s "$WORK/expected" "$t/$rel" || fail "[$way] not a whole conversion: $rel"
    done < <(targets_in "$t" -type f ! -name '.docconv-tree-*' -printf '%P\0')
    "$TREE" -q "$s" "$t"
    check "[$way] rerun status" 0 $?
    no_temporaries "$t"
    check_targets "$s" "$t"
  done

  # A temporary held by a live run stays; once that run is gone, it goes.
  # It has a temporary's mark: its access time in the last days of 2099.
  local held="$t/.docconv-tree-0123456789abcdef.tmp"
  : > "$held"
  touch -a -d '2099-12-31 12:00 UTC' "$held"
  (flock 9 && exec sleep 30) 9< "$held" &
  local holder=$!
  for ((i = 0; i < 100; ++i)); do
    flock -n "$held" true 2> /dev/null || break
    sleep 0.02
  done
  "$TREE" -q "$s" "$t"
  [[ -e $held ]] || fail "a live run's temporary was removed"
  kill "$holder"
  wait "$holder" 2> /dev/null
  "$TREE" -q "$s" "$t"
  [[ ! -e $held ]] || fail "a dead run's temporary was not removed"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

run_case
