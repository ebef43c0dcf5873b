# Shared by the end-to-end tests of docconv-tree: a scratch folder, checks,
# documents, snapshots of a tree, and what docconv alone makes of a file.
# Set TREE, DOCCONV and CORPUS, then source this file.
# shellcheck source=tests/skip_lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/skip_lib.sh"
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
# bytes in names, a folder named like a document, names that docconv itself
# would use, a link and a pipe.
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

# The record of conversions at the top of a target tree, which every run
# into a folder keeps, and the finding aid made from it.
RECORD=docconv-record.sqlite
AID=index.html

# Where the records are: at the top of the target tree, or, where each of
# its folders is a run of its own (the recipes for many machines), at the
# top of each ("./*").
RECORDS_IN=.

# Every file of a target tree but the records (and what SQLite keeps beside
# one while a run goes on, or after one was killed) and the finding aids.
targets_in() {  # targets_in TARGET [FIND ARGS...]
  local t=$1
  shift
  (cd "$t" && find . ! -path "$RECORDS_IN/$RECORD" ! -path "$RECORDS_IN/$RECORD-*" \
    ! -path "$RECORDS_IN/$AID" ! -path "$RECORDS_IN/index-[0-9]*.html" "$@")
}

# Every regular file of the source has a target equal to what docconv
# alone makes of it; the target tree holds nothing else but the record.
check_targets() {  # check_targets SOURCE TARGET
  local rel
  while IFS= read -r -d '' rel; do
    reference "$1/$rel" "$WORK/expected"
    cmp -s "$WORK/expected" "$2/$rel" || fail "target of '$rel' differs from docconv's own"
  done < <(cd "$1" && find . -type f -print0)
  check "target tree" "$(cd "$1" && find . \( -type f -o -type d \) -print | LC_ALL=C sort)" \
    "$(targets_in "$2" -print | LC_ALL=C sort)"
}

count_lines() { grep -c -- "$1" "$2" || true; }

# Waits until the process is stopped (by its test pause).
wait_stopped() {  # wait_stopped PID
  local i
  for ((i = 0; i < 500; ++i)); do
    [[ $(awk '{ print $3 }' "/proc/$1/stat" 2> /dev/null) == T ]] && return 0
    sleep 0.02
  done
  fail "process $1 never paused"
  return 1
}

# A new, empty FAT image of 16 MiB, or a skip where mkfs.vfat is missing.
fat_image() {  # fat_image CASE IMAGE
  command -v mkfs.vfat > /dev/null || skip "mkfs.vfat is missing (dosfstools)"
  truncate -s 16M "$2"
  mkfs.vfat "$2" > /dev/null || skip "mkfs.vfat failed"
}

# Mounts a FAT image with fusefat (OPTIONS ro or rw+) at DIR, or skips,
# saying why, where fusefat or FUSE is missing. Sets FAT_DAEMON.
fat_mount() {  # fat_mount CASE IMAGE DIR OPTIONS
  command -v fusefat > /dev/null || skip "fusefat is missing"
  [[ -c /dev/fuse ]] || skip "this system has no /dev/fuse"
  mkdir -p "$3"
  fusefat -f -o "$4" "$2" "$3" > /dev/null 2>&1 &
  FAT_DAEMON=$!
  local i
  for ((i = 0; i < 100; ++i)); do
    mountpoint -q "$3" && return 0
    sleep 0.05
  done
  kill "$FAT_DAEMON" 2> /dev/null
  skip "fusefat could not mount the image"
}

fat_unmount() {  # fat_unmount DIR
  fusermount -u "$1"
  kill "$FAT_DAEMON" 2> /dev/null
  wait "$FAT_DAEMON" 2> /dev/null
}

# Runs the case named by CASE and ends with its verdict.
run_case() {
  "case_$CASE"
  if ((FAILURES > 0)); then
    echo "$CASE: $FAILURES failures" >&2
    exit 1
  fi
  echo "$CASE: passed"
  exit 0
}
