#!/usr/bin/env bash
# docconv-tree where ordinary users live and disks fail: the usual limit of
# 1,024 open files (and far lower, down to the least that works, below
# which it refuses) on wide and deep trees, a folder listing that fails,
# two target folders that are one, re-runs into targets whose folder times
# cannot be set, a FAT target with folders that differ only in case, a
# report FIFO nobody reads, streams that stall at a stop, private folders,
# a failed folder sync, and raw copies taken for targets. Each case builds
# its situation in a temporary folder (a private mount namespace where it
# mounts) and checks that the source tree is unchanged.
# Usage: tree_limits_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR
# Cases: descriptors least deep listing twofolders readonly fatcase fifo
# stalled modes foldersync copies. Exit 77 is a skip.
set -uo pipefail

CASE=$1
# shellcheck source=tests/skip_lib.sh
source "$(dirname "$0")/skip_lib.sh"

# shellcheck source=tests/mount_namespace.sh
source "$(dirname "$0")/mount_namespace.sh"
if [[ $CASE =~ ^(twofolders|readonly|fatcase)$ ]]; then
  in_private_mount_namespace "$CASE" "to mount" "$@"
fi

TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

# Runs the tool as nobody where the tests run as root, so that limits and
# rights are an ordinary user's; as the user itself otherwise.
as_user() {
  if ((EUID == 0)) && command -v setpriv > /dev/null; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  else
    "$@"
  fi
}

# The same targets as a run with no limit to speak of makes.
same_as_unlimited() {  # same_as_unlimited WHAT SOURCE TARGET
  rm -rf "$WORK/unlimited"
  "$TREE" -q --no-sync "$2" "$WORK/unlimited"
  diff -r -x "$RECORD*" -x "$AID" "$WORK/unlimited" "$3" > /dev/null || fail "$1: the targets differ from an unlimited run's"
}

# Folders of one document each, empty folders, and 2,000 documents at -j 32,
# under the usual limit; then a limit of 64, which slows the run, said once,
# but fails nothing.
case_descriptors() {
  local s="$WORK/wide" e="$WORK/empty" before i
  mkdir -p "$s" "$e"
  for ((i = 0; i < 600; ++i)); do mkdir "$s/folder $i" && doc "$s/folder $i/letter.doc" "$i"; done
  for ((i = 0; i < 700; ++i)); do mkdir "$e/empty $i"; done
  mkdir "$e/z" && doc "$e/z/last.doc" 1
  chmod -R a+rX "$WORK"
  mkdir -m 777 "$WORK/out"
  before=$(snapshot "$s")
  as_user bash -c 'ulimit -n 1024 && exec "$@"' limit "$TREE" -q "$s" "$WORK/out/wide" 2> "$WORK/stderr"
  check "600 folders: status" 0 $?
  check "600 folders: stderr" "" "$(cat "$WORK/stderr")"
  same_as_unlimited "600 folders" "$s" "$WORK/out/wide"
  as_user bash -c 'ulimit -n 1024 && exec "$@"' limit "$TREE" -q "$e" "$WORK/out/empty" 2> "$WORK/stderr"
  check "700 empty folders: status" 0 $?
  check_targets "$e" "$WORK/out/empty"

  local many="$WORK/many"
  mkdir "$many"
  for ((i = 0; i < 2000; ++i)); do doc "$many/document $i.doc" "$i"; done
  chmod -R a+rX "$many"
  as_user bash -c 'ulimit -n 1024 && exec "$@"' limit "$TREE" -q -j 32 "$many" "$WORK/out/many" \
    2> "$WORK/stderr"
  check "2,000 documents at -j 32: status" 0 $?
  same_as_unlimited "2,000 documents" "$many" "$WORK/out/many"

  as_user bash -c 'ulimit -n 64 && exec "$@"' limit "$TREE" -q -j 32 "$s" "$WORK/out/low" \
    2> "$WORK/stderr"
  check "a limit of 64: status" 0 $?
  check "a limit of 64: said once" \
    "docconv-tree: only 9 conversions at once, not 32: too few file descriptors allowed" \
    "$(sed -E 's/only [0-9]+ /only 9 /' "$WORK/stderr")"
  same_as_unlimited "a limit of 64" "$s" "$WORK/out/low"
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# Below the least limit on open files that a run needs, it refuses before
# any work, naming that least; at that least, thousands of documents in
# nested folders convert completely, at -j 1 as at -j 32, one at a time.
case_least() {
  local s="$WORK/src" t="$WORK/out" f i
  for ((f = 0; f < 100; ++f)); do
    mkdir -p "$s/part $((f % 10))/folder $f/deeper"
    for ((i = 0; i < 20; ++i)); do
      printf 'Letter %d of a documen\xf4 \x8d\nwith a hard end\r\n' "$i" \
        > "$s/part $((f % 10))/folder $f/deeper/letter $i.doc"
    done
  done
  local before jobs least limit
  before=$(snapshot "$s")
  for jobs in 1 32; do
    (ulimit -n 8 && exec "$TREE" -q -j "$jobs" "$s" "$t") 2> "$WORK/stderr"
    check "-j $jobs, a limit of 8: status" 2 $?
    least=$(sed -n 's/^docconv-tree: only 8 open files are allowed (ulimit -n); this run needs at least \([0-9]*\); nothing was converted$/\1/p' "$WORK/stderr")
    [[ -n $least ]] || { fail "-j $jobs: no least limit named: $(cat "$WORK/stderr")"; continue; }
    limit=$((least - 1))
    (ulimit -n "$limit" && exec "$TREE" -q -j "$jobs" "$s" "$t") 2> "$WORK/stderr"
    check "-j $jobs, a limit of $limit: status" 2 $?
    check "-j $jobs, a limit of $limit" "docconv-tree: only $limit open files are allowed \
(ulimit -n); this run needs at least $least; nothing was converted" "$(cat "$WORK/stderr")"
    [[ ! -e $t ]] || fail "-j $jobs: a refused run made the target folder"
    (ulimit -n "$least" && exec "$TREE" -q -j "$jobs" "$s" "$t") 2> "$WORK/stderr"
    check "-j $jobs, a limit of $least: status" 0 $?
    if ((jobs == 1)); then
      check "-j 1, a limit of $least: stderr" "" "$(cat "$WORK/stderr")"
    else
      check "-j $jobs, a limit of $least: said once" "docconv-tree: only 1 conversion at once, \
not $jobs: too few file descriptors allowed" "$(cat "$WORK/stderr")"
    fi
    same_as_unlimited "-j $jobs, a limit of $least" "$s" "$t"
    rm -rf "$t"
  done
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# Folders nested deeper than a path can name, under the usual limit: each
# is made from its parent's descriptor, as the tool must go.
nest() {  # nest DIR DEPTH: a document at the top, every 1,000 levels and at the bottom
  python3 - "$1" "$2" "$(mktemp "$WORK/docXXXX")" << 'EOF'
import os, sys
root, depth, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(root)
doc = b"A deep documen\xf4 \x8d\nwith a hard end\r\n"
fd = os.open(root, os.O_RDONLY)
for level in range(depth + 1):
    if level % 1000 == 0 or level == depth:
        f = os.open("level %d.doc" % level, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(f, doc)
        os.close(f)
    if level < depth:
        os.mkdir("d", dir_fd=fd)
        child = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = child
os.close(fd)
EOF
}

case_deep() {
  command -v python3 > /dev/null || skip "python3 is missing"
  local depth
  for depth in 10000 20000; do
    local s="$WORK/deep$depth" t="$WORK/out$depth"
    nest "$s" "$depth"
    (ulimit -n 1024 && exec "$TREE" "$s" "$t") > "$WORK/stdout" 2> "$WORK/stderr"
    check "$depth levels: status" 0 $?
    check "$depth levels: stderr" "" "$(cat "$WORK/stderr")"
    grep -q "^Converted: $((depth / 1000 + 1)) " "$WORK/stdout" ||
      fail "$depth levels: $(tail -n 5 "$WORK/stdout")"
    # The bottom document, found again from the top, one level at a time.
    python3 - "$s" "$t" "$depth" << 'EOF' || fail "$depth levels: the bottom target differs"
import os, sys
def bottom(root, depth):
    fd = os.open(root, os.O_RDONLY)
    for _ in range(depth):
        child = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = child
    return fd
s, t = bottom(sys.argv[1], int(sys.argv[3])), bottom(sys.argv[2], int(sys.argv[3]))
name = "level %s.doc" % sys.argv[3]
src = os.read(os.open(name, os.O_RDONLY, dir_fd=s), 1 << 16)
dst = os.read(os.open(name, os.O_RDONLY, dir_fd=t), 1 << 16)
sys.exit(0 if len(dst) == 128 and dst.startswith(b"A deep document \r\nwith") else 1)
EOF
    # What finds the records below a folder goes as deep, within the limit.
    (ulimit -n 1024 && exec "$TREE" --index "$t") 2> "$WORK/stderr"
    check "$depth levels: --index" "0 " "$? $(cat "$WORK/stderr")"
    rm -rf "$t"
  done
}

# A listing that fails fails its folder, and what it listed before is still
# converted: system calls made to fail under strace.
case_listing() {
  command -v strace > /dev/null || skip "strace is missing"
  strace -f -o /dev/null true 2> /dev/null || skip "strace cannot trace here"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  local s="$WORK/src" t="$WORK/out" i
  mkdir -p "$s/a" "$s/b"
  for ((i = 0; i < 400; ++i)); do doc "$s/document $i.doc" "$i"; done
  for i in 1 2 3; do doc "$s/a/$i.doc" "$i" && doc "$s/b/$i.doc" "$i"; done
  strace -f -o /dev/null -e inject=getdents64:error=EIO:when=1 "$TREE" -q "$s" "$t" 2> "$WORK/stderr"
  check "the source folder: status" 1 $?
  check "the source folder" "docconv-tree: .: cannot read folder: Input/output error" \
    "$(cat "$WORK/stderr")"
  check "the source folder: nothing converted" "" "$(targets_in "$t" -type f 2> /dev/null)"
  rm -rf "$t"
  # The first listing takes a call for its entries and one to find its end;
  # the third call is a's.
  strace -f -o /dev/null -e inject=getdents64:error=EIO:when=3 "$TREE" "$s" "$t" \
    > "$WORK/stdout" 2> "$WORK/stderr"
  check "a folder: status" 1 $?
  check "a folder" "docconv-tree: a: cannot read folder: Input/output error" "$(cat "$WORK/stderr")"
  grep -qx 'Folders failed: 1 (cannot read folder: Input/output error: 1)' "$WORK/stdout" ||
    fail "a folder: not counted: $(tail -n 6 "$WORK/stdout")"
  check "what was listed is converted" 403 "$(targets_in "$t" -type f | wc -l)"
}

# Two target folders that are one (a bind mount): the later document in
# walk order fails on every run, and the first one's target never changes.
case_twofolders() {
  local s="$WORK/src" t="$WORK/out" run first
  mkdir -p "$s/a" "$s/b" "$t/a" "$t/b"
  doc "$s/a/X.DOC" 1
  doc "$s/b/X.DOC" 2
  mount --bind "$t/a" "$t/b"
  reference "$s/a/X.DOC" "$WORK/expected"
  for run in 1 2 3; do
    "$TREE" -q "$s" "$t" 2> "$WORK/stderr"
    check "run $run: status" 1 $?
    check "run $run" "docconv-tree: b/X.DOC: its target is the target of a/X.DOC in this run" \
      "$(cat "$WORK/stderr")"
    cmp -s "$WORK/expected" "$t/a/X.DOC" || fail "run $run: the first target changed"
    [[ $run == 1 ]] && first=$(stat -c '%i %Y' "$t/a/X.DOC")
    check "run $run: the first target untouched" "$first" "$(stat -c '%i %Y' "$t/a/X.DOC")"
  done
  umount "$t/b"
}

# Folder times set only where they differ: an unchanged re-run into a
# read-only target exits 0; a folder whose times cannot be set but which
# the run did not make gets a note, no failure, as does a shared folder of
# root's that an ordinary user converts into.
case_readonly() {
  local s="$WORK/src" t="$WORK/out" before
  mkdir -p "$s/sub"
  doc "$s/a.doc" 1
  doc "$s/sub/b.doc" 2
  # Readable by an ordinary user, for the shared folder below.
  chmod -R a+rX "$s" && chmod 755 "$WORK"
  touch -d '1990-01-01' "$s/sub" "$s"
  before=$(snapshot "$s")
  "$TREE" -q "$s" "$t"
  check "first run: status" 0 $?
  # A read-only target: its record cannot be written, so a run is refused
  # before any work, and changes nothing; a dry run reads the record.
  local target
  target=$(snapshot "$t")
  mount --bind -o ro "$t" "$t"
  "$TREE" "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "read-only re-run: status" 2 $?
  check "read-only re-run: stderr" "docconv-tree: the record of conversions: the record \
'$t/$RECORD' cannot be written (Read-only file system); it is left as it is" "$(cat "$WORK/stderr")"
  "$TREE" -n "$s" "$t" > "$WORK/stdout" 2> "$WORK/stderr"
  check "read-only dry run: status" 0 $?
  grep -qx 'Up to date: 2' "$WORK/stdout" || fail "read-only dry run: $(cat "$WORK/stdout")"
  umount "$t"
  check "read-only re-run: the target unchanged" "$target" "$(snapshot "$t")"
  # The same documents, in a folder of another time, into a target whose
  # folder 'sub' alone is read-only.
  cp -a "$s" "$WORK/later"
  touch -d '1991-01-01' "$WORK/later/sub"
  mount --bind -o ro "$t/sub" "$t/sub"
  "$TREE" -q "$WORK/later" "$t" 2> "$WORK/stderr"
  check "a folder time that cannot be kept: status" 0 $?
  check "a folder time that cannot be kept" \
    "docconv-tree: note: target folder 'sub' keeps its own dates: Read-only file system" \
    "$(cat "$WORK/stderr")"
  umount "$t/sub"

  if ((EUID == 0)) && command -v setpriv > /dev/null; then
    mkdir -m 1777 "$WORK/shared"
    local i
    for i in 1 2; do
      as_user "$TREE" -q "$s" "$WORK/shared" 2> "$WORK/stderr"
      check "shared folder, run $i: status" 0 $?
      check "shared folder, run $i" \
        "docconv-tree: note: TARGET_DIR '$WORK/shared' keeps its own dates: Operation not permitted" \
        "$(cat "$WORK/stderr")"
    done
    check_targets "$s" "$WORK/shared"
  else
    echo "not root: the shared folder is not checked"
  fi
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# A FAT target through fusefat, and source folders LETTERS and letters: one
# target folder for claims, temporaries and locks, so both land every time.
case_fatcase() {
  local s="$WORK/src" m="$WORK/fat" jobs run
  mkdir -p "$s/LETTERS" "$s/letters"
  doc "$s/LETTERS/Y.DOC" 1
  doc "$s/letters/X.DOC" 2
  fat_image fatcase "$WORK/fat.img"
  fat_mount fatcase "$WORK/fat.img" "$m" rw+
  for jobs in 1 4; do
    for run in 1 2; do
      rm -f "$m"/out/*/*
      "$TREE" -q -j "$jobs" "$s" "$m/out" 2> "$WORK/stderr"
      check "-j $jobs, run $run: status" 0 $?
      check "-j $jobs, run $run: stderr" "" "$(cat "$WORK/stderr")"
      reference "$s/LETTERS/Y.DOC" "$WORK/expected"
      cmp -s "$WORK/expected" "$m/out/LETTERS/Y.DOC" || fail "-j $jobs, run $run: Y.DOC"
      reference "$s/letters/X.DOC" "$WORK/expected"
      cmp -s "$WORK/expected" "$m/out/LETTERS/X.DOC" || fail "-j $jobs, run $run: X.DOC"
      check "-j $jobs, run $run: no temporary" "" "$(find "$m" -name '.docconv-tree-*')"
    done
  done
  # One document whose target is its own name in capitals: on FAT, that
  # is the document itself, and refused.
  doc "$m/typing tutor.doc" 3
  local before
  before=$(sha256sum < "$m/typing tutor.doc")
  (cd "$m" && "$TREE" -q "typing tutor.doc" "TYPING TUTOR.DOC") 2> "$WORK/stderr"
  check "its own name in capitals: status" 2 $?
  grep -q 'itself; choose another name' "$WORK/stderr" || fail "$(cat "$WORK/stderr")"
  check "its own name in capitals: untouched" "$before" "$(sha256sum < "$m/typing tutor.doc")"
  fat_unmount "$m"
}

# A report FIFO that nobody reads: SIGINT and SIGTERM end the wait.
case_fifo() {
  local s="$WORK/src" signal status
  mkdir -p "$s" && doc "$s/a.doc" 1
  mkfifo "$WORK/fifo"
  for signal in INT TERM; do
    "$TREE" -q --report "$WORK/fifo" "$s" "$WORK/out" 2> "$WORK/stderr" &
    local pid=$!
    sleep 0.3
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    check "$signal: status" $((128 + $(kill -l "$signal"))) "$status"
    check "$signal" "docconv-tree: interrupted while waiting to write the report; nothing was converted" \
      "$(cat "$WORK/stderr")"
    [[ ! -e $WORK/out ]] || fail "$signal: the target folder was made"
  done
}

# Waits until a thread of the process waits on a pipe or a FIFO, or a few
# seconds have passed (a stop that comes before the wait must end it too).
# The process is the tool's by then: the shell that starts it in the
# background, which ignores SIGINT, also waits for a FIFO's other end as
# it opens a redirection to it, and a stop sent to it then is lost.
wait_on_stream() {  # wait_on_stream PID
  local i tool
  tool=$(realpath -- "$TREE")
  for ((i = 0; i < 100; ++i)); do
    [[ $(readlink "/proc/$1/exe" 2> /dev/null) == "$tool" ]] &&
      cat "/proc/$1/task/"*/wchan 2> /dev/null | grep -qE 'pipe|partner' && return
    sleep 0.05
  done
}

# Waits for the end of PID, a child of this shell, at most 30 seconds (a
# hang is the fault; a loaded machine is not), killing it after; sets
# STATUS. The shell may have reaped it already, or not yet.
end_of() {  # end_of WHAT PID
  local i state
  for ((i = 0; i < 600; ++i)); do
    state=$(awk '{ print $3 }' "/proc/$2/stat" 2> /dev/null)
    [[ -z $state || $state == Z ]] && break
    sleep 0.05
  done
  if ((i == 600)); then
    fail "$1: still running 30 seconds after the signal"
    kill -KILL "$2"
  fi
  wait "$2" 2> /dev/null
  STATUS=$?
}

# Each stream that stalls, with each stop signal: a FIFO or a pipe as
# SOURCE whose writer stops after part of a document, a FIFO that no writer
# opens, and standard output whose reader never reads (TARGET '-', and a
# tree's listing). The run ends by the signal, says how far it got, names
# no target and leaves no temporary.
case_stalled() {
  local big="$WORK/big.doc" s="$WORK/src" t="$WORK/out" fifo="$WORK/fifo" i
  for ((i = 0; i < 20000; ++i)); do
    printf 'Line %d of a documen\xf4 \x8d\nwith a hard end\r\n' "$i"
  done > "$big"
  mkdir "$s"
  for ((i = 0; i < 2000; ++i)); do
    printf 'A letter\r\n' > "$s/a letter named at length, to fill the listing, number $i.doc"
  done
  local before letter
  before=$(snapshot "$s")
  reference "$s/a letter named at length, to fill the listing, number 0.doc" "$WORK/letter"
  letter=$(sha256sum < "$WORK/letter" | cut -d ' ' -f 1)
  export DOCCONV_TREE_TEST_NO_TMPFILE=1
  local stopped="docconv-tree: interrupted after converting 0 of 1 document; 1 was not \
converted and no partial target was left; run it again to finish"
  local streams=(fifo "fifo text" pipe "pipe text" "no writer" stdout "stdout text" listing)
  # ThreadSanitizer holds a signal for a thread that waits for a lock until
  # its next call: a stop that lands on the main thread while it waits for
  # the console, held by a thread blocked on the listing, is never seen.
  if ldd "$TREE" 2> /dev/null | grep -q libtsan; then
    echo "under ThreadSanitizer: the listing is not checked"
    unset 'streams[-1]'
  fi
  local stream signal pid other pipe
  for stream in "${streams[@]}"; do
    for signal in INT TERM HUP; do
      local what="$stream, SIG$signal" options=()
      [[ $stream == *text ]] && options=(--to text)
      rm -rf "$t" "$fifo" && mkdir "$t" && mkfifo "$fifo"
      # Each writer or reader becomes a sleep whatever came before, so that
      # its pid stays its own until it is killed.
      other=
      case $stream in
        fifo*)
          { head -c 100000 "$big"; exec sleep 300; } > "$fifo" &
          other=$!
          "$TREE" "${options[@]}" "$fifo" "$t/x.txt" 2> "$WORK/stderr" &
          ;;
        pipe*)
          coproc WRITER { head -c 100000 "$big"; exec sleep 300; }
          other=$WRITER_PID
          # A coprocess's descriptors are not passed on as they are.
          exec {pipe}<&"${WRITER[0]}"
          "$TREE" "${options[@]}" - "$t/x.txt" <&"$pipe" 2> "$WORK/stderr" &
          exec {pipe}<&-
          ;;
        "no writer")
          "$TREE" "$fifo" "$t/x.txt" 2> "$WORK/stderr" &
          ;;
        stdout*)
          sleep 300 < "$fifo" &
          other=$!
          "$TREE" "${options[@]}" "$big" - > "$fifo" 2> "$WORK/stderr" &
          ;;
        listing)
          sleep 300 < "$fifo" &
          other=$!
          "$TREE" "$s" "$t/tree" > "$fifo" 2> "$WORK/stderr" &
          ;;
      esac
      pid=$!
      wait_on_stream "$pid"
      kill -"$signal" "$pid"
      end_of "$what" "$pid"
      if [[ -n $other ]]; then
        kill "$other"
        wait "$other" 2> /dev/null
      fi
      check "$what: status" $((128 + $(kill -l "$signal"))) "$STATUS"
      ((STATUS != 137)) || return  # one hang is enough
      case $stream in
        fifo* | pipe*) check "$what" "$stopped" "$(cat "$WORK/stderr")" ;;
        "no writer")
          check "$what" "docconv-tree: interrupted while waiting to read SOURCE '$fifo'; nothing \
was converted" "$(cat "$WORK/stderr")"
          ;;
        stdout*)
          check "$what" "docconv-tree: interrupted before $big was converted; what standard \
output has of it is incomplete" "$(cat "$WORK/stderr")"
          ;;
        listing)
          # Whatever has a name is a whole conversion, and counted.
          local named
          named=$(targets_in "$t/tree" -type f ! -name '.docconv-tree-*' | wc -l)
          grep -qxE "docconv-tree: interrupted after converting $named of 2000 documents; \
$((2000 - named)) (was|were) not converted and no partial target was left; run it again to \
finish" "$WORK/stderr" || fail "$what: $(cat "$WORK/stderr")"
          if ((named > 0)); then
            check "$what: whole conversions" "$letter" \
              "$(sha256sum "$t/tree/"*.doc | cut -d ' ' -f 1 | sort -u)"
          fi
          ;;
      esac
      check "$what: no temporary" "" "$(find "$t" -name '.docconv-tree-*' | head -n 3)"
      [[ $stream == listing ]] || check "$what: no target" "" "$(find "$t" -mindepth 1)"
    done
  done
  check "source unchanged" "$before" "$(snapshot "$s")"
}

# Target folders get their source folder's permission bits minus the umask,
# as targets get their document's; a read-only folder's target is written,
# then made read-only.
case_modes() {
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s/private" "$s/readonly" "$s/open"
  doc "$s/private/a.doc" 1
  doc "$s/readonly/b.doc" 2
  doc "$s/open/c.doc" 3
  chmod 600 "$s/private/a.doc"
  chmod 700 "$s/private"
  chmod 555 "$s/readonly"
  chmod 777 "$s/open"
  chmod 750 "$s"
  (umask 022 && exec "$TREE" -q "$s" "$t")
  check "status" 0 $?
  check "modes" "750 .
755 open
700 private
600 private/a.doc
555 readonly" "$(cd "$t" && stat -c '%a %n' . open private private/a.doc readonly)"
  check_targets "$s" "$t"
  chmod -R u+w "$t"
}

# A folder sync that fails: the documents say so, and are not left looking
# up to date: the next run converts them again.
case_foldersync() {
  command -v strace > /dev/null || skip "strace is missing"
  strace -f -o /dev/null true 2> /dev/null || skip "strace cannot trace here"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  local s="$WORK/src" t="$WORK/out" i
  mkdir -p "$s"
  for ((i = 0; i < 5; ++i)); do doc "$s/$i.doc" "$i"; done
  "$TREE" -q "$s" "$t"
  strace -f -o /dev/null -e inject=fsync:error=EIO "$TREE" --force "$s" "$t" > "$WORK/stdout" \
    2> /dev/null
  check "failed sync: status" 1 $?
  grep -qx 'Failed: 5 (converted, but its name was not written to disk: Input/output error: 5)' \
    "$WORK/stdout" || fail "failed sync: $(tail -n 5 "$WORK/stdout")"
  "$TREE" "$s" "$t" > "$WORK/stdout"
  check "the next run: status" 0 $?
  grep -q '^Converted: 5 ' "$WORK/stdout" || fail "the next run: $(tail -n 5 "$WORK/stdout")"
  check_targets "$s" "$t"
}

# Raw copies of the documents where their targets go, times and all: no
# conversion writes a byte with bit 7 set, so they are converted over.
case_copies() {
  local s="$WORK/src" t="$WORK/out"
  mkdir -p "$s/sub"
  doc "$s/a.doc" 1
  doc "$s/sub/b.doc" 2
  printf 'A documen\xf4 with no word end at its start\r\n' > "$s/c.doc"
  cp -a "$s" "$t"
  "$TREE" "$s" "$t" > "$WORK/stdout"
  check "status" 0 $?
  check "converted over" 3 "$(grep -c '^converted ' "$WORK/stdout")"
  check_targets "$s" "$t"
  "$TREE" "$s" "$t" > "$WORK/stdout"
  grep -qx 'Up to date: 3' "$WORK/stdout" || fail "then up to date: $(cat "$WORK/stdout")"
}

run_case
