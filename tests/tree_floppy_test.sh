#!/usr/bin/env bash
# An archive that comes as a floppy-disk image, converted by the recipes of
# the archive guide as they are written there, on an image made with
# mkfs.vfat and filled with mcopy: copied out with mcopy and converted
# (mcopy); mounted read-only with fusefat and converted in place (host);
# and the same image mounted in DOSBox with IMGMOUNT and converted by
# DOCCONV.COM from A: to C:, every target byte for byte the mcopy
# recipe's (dosbox).
# Usage: tree_floppy_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR GUIDE [DOCCONV_COM]
# GUIDE is the markdown file that holds the recipes (docs/archive.md).
# Cases: mcopy host dosbox. Exit 77 is a skip: host without FUSE or root;
# any case without its programs, unless CI is set (CI installs them from
# .ci/packages).
set -uo pipefail

CASE=$1
# shellcheck source=tests/skip_lib.sh
source "$(dirname "$0")/skip_lib.sh"

need() {  # need PROGRAM PACKAGE
  command -v "$1" > /dev/null && return 0
  if [[ -n ${CI:-} ]]; then
    echo "$CASE: $1 is missing, but CI must run this test (.ci/packages lists $2)"
    exit 1
  fi
  skip "$1 is missing (Debian package $2)"
}
need mkfs.vfat dosfstools
need mcopy mtools
case $CASE in
  host)
    need fusefat fusefat
    need fusermount fuse
    [[ -c /dev/fuse ]] || skip "this system has no FUSE (/dev/fuse)"
    # shellcheck source=tests/mount_namespace.sh
    source "$(dirname "$0")/mount_namespace.sh"
    in_private_mount_namespace "$CASE" "to mount with FUSE" "$@"
    ;;
  dosbox) need dosbox dosbox ;;
esac

TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4
GUIDE=$(realpath -- "$5")
COM=${6:+$(realpath -- "$6")}

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"
# shellcheck source=tests/recipe_lib.sh
source "$(dirname "$0")/recipe_lib.sh"
# The recipes call docconv-tree by name, as installed. FAT keeps local
# times; one zone for the whole test keeps the dates below what they say.
PATH="$(dirname -- "$TREE"):$PATH"
export PATH
export HOME=$WORK/home MTOOLS_SKIP_CHECK=1 TZ=UTC
mkdir -p "$HOME" "$WORK/run"
cd "$WORK/run" || exit 1

# The floppy: DOS names, folders two deep, an empty document, a December
# date, a day that February lacks, and a picture that is no document. Each
# entry: its path, what it is, the date the disk holds for it (FAT keeps
# even seconds) and the date fusefat 0.1a shows for it, a month late (a
# day that the next month lacks running on into the month after).
ENTRIES=(
  "LETTER.DOC|document|1988-06-01 12:00:00|1988-07-01 12:00:00"
  "EMPTY.DOC|empty|1988-02-14 09:30:00|1988-03-14 09:30:00"
  "PHOTO.PCX|picture|1986-07-04 15:00:00|1986-08-04 15:00:00"
  "CLUB|folder|1986-11-03 11:00:00|1986-12-03 11:00:00"
  "CLUB/MINUTES.DOC|document|1987-09-14 10:00:02|1987-10-14 10:00:02"
  "CLUB/DUES.DOC|document|1988-01-30 17:00:00|1988-03-01 17:00:00"
  "CLUB/1987|folder|1987-01-10 16:20:00|1987-02-10 16:20:00"
  "CLUB/1987/SPRING.DOC|document|1987-04-20 18:45:10|1987-05-20 18:45:10"
  "CLUB/1987/AUTUMN.DOC|document|1987-12-05 08:00:00|1988-01-05 08:00:00"
)
DOCS=(LETTER.DOC EMPTY.DOC CLUB/MINUTES.DOC CLUB/DUES.DOC CLUB/1987/SPRING.DOC CLUB/1987/AUTUMN.DOC)
FILES=7  # the documents and the picture

IMG=$WORK/disk.img
STAGING=$WORK/staging
COPY=$WORK/disk1
MNT=$WORK/floppy
OUT=$WORK/converted/disk1
REPORT=$WORK/disk1.tsv

# The staged files dated as the table says, put on a new image with mcopy
# -s -m, which gives the image their dates, the folders' too.
make_floppy() {
  local entry path kind disk shown n=0
  mkdir -p "$STAGING"
  for entry in "${ENTRIES[@]}"; do
    IFS='|' read -r path kind disk shown <<< "$entry"
    case $kind in
      folder) mkdir -p "$STAGING/$path" ;;
      document) doc "$STAGING/$path" $((n += 3)) ;;
      empty) : > "$STAGING/$path" ;;
      picture) printf '\x0a\x05\x01\x08\x00\x00\x00\x00\xff\x00' > "$STAGING/$path" ;;
    esac
  done
  for entry in "${ENTRIES[@]}"; do
    IFS='|' read -r path kind disk shown <<< "$entry"
    touch -d "$disk" "$STAGING/$path"
  done
  mkfs.vfat -C "$IMG" 1440 > /dev/null || { echo "$CASE: mkfs.vfat failed"; exit 1; }
  mcopy -s -m -i "$IMG" "$STAGING"/* :: || { echo "$CASE: mcopy failed"; exit 1; }
  IMAGE_SUM=$(sha256sum < "$IMG")
}

# The guide's block NAME, on this test's image, copy, mount point, target
# folder and report.
block() {  # block NAME
  # shellcheck disable=SC2088  # the text of the recipe, not a path
  recipe_command "$GUIDE" tree_floppy_test.sh "$1" '~/converted/disk1' "$OUT" \
    disk1.tsv "$REPORT" disk1 "$COPY" disk.img "$IMG" floppy "$MNT"
}

# Every file and folder of the image has its target under OUT, documents
# converted as docconv alone converts them, the picture copied as it is;
# the report and the listing name each.
check_targets_of_image() {  # check_targets_of_image ROUTE
  local route=$1 entry path kind disk shown listed="" reported=""
  for entry in "${ENTRIES[@]}"; do
    IFS='|' read -r path kind disk shown <<< "$entry"
    case $kind in
      folder)
        [[ -d $OUT/$path ]] || fail "$route: no target folder $path"
        continue
        ;;
      picture)
        cmp -s "$STAGING/$path" "$OUT/$path" || fail "$route: the copy of $path differs"
        listed+="copied    $path (binary)"$'\n'
        reported+="$path	10	binary	copied"$'\n'
        ;;
      *)
        reference "$STAGING/$path" "$WORK/expected"
        cmp -s "$WORK/expected" "$OUT/$path" || fail "$route: target of $path differs from docconv's own"
        listed+="converted $path"$'\n'
        if [[ $kind == empty ]]; then
          reported+="$path	0	document	Starting Conversion"$'\n'
        else
          reported+="$path	$(stat -c %s "$STAGING/$path")	document	Conversion Complete"$'\n'
        fi
        ;;
    esac
  done
  check "$route: targets" "$(printf '%s\n' "${ENTRIES[@]%%|*}" | LC_ALL=C sort)" \
    "$(targets_in "$OUT" -mindepth 1 -printf '%P\n' | LC_ALL=C sort)"
  check "$route: listing" "$(LC_ALL=C sort <<< "${listed%$'\n'}")" \
    "$(grep -E '^(converted|copied) ' "$WORK/recipe.out" | LC_ALL=C sort)"
  check "$route: report" "$(LC_ALL=C sort <<< "${reported%$'\n'}")" \
    "$(tail -n +2 "$REPORT" | cut -f 1-4 | LC_ALL=C sort)"
  check "$route: the image unchanged" "$IMAGE_SUM" "$(sha256sum < "$IMG")"
}

# Every target file and folder has the date of the table's column DATE:
# the disk's (3) or the one fusefat shows (4).
check_dates() {  # check_dates ROUTE COLUMN
  local route=$1 entry path kind disk shown date
  for entry in "${ENTRIES[@]}"; do
    IFS='|' read -r path kind disk shown <<< "$entry"
    [[ $2 == 3 ]] && date=$disk || date=$shown
    check "$route: the date of $path" "$(date -d "$date" '+%Y-%m-%d %H:%M:%S.000000000 %z')" \
      "$(stat -c %y "$OUT/$path")"
  done
}

# A run of the whole recipe again, on a new copy or mount of the image,
# finds every target up to date.
check_run_again() {  # check_run_again ROUTE BLOCK_TEXT
  run_block 60 "$2"
  check "$1, run again: exit status" 0 "$STATUS"
  check "$1, run again: up to date" "Up to date: $FILES" "$(grep '^Up to date:' "$WORK/recipe.out")"
  check "$1, run again: converted or copied" "" "$(grep -E '^(converted|copied) ' "$WORK/recipe.out")"
}

# The pids of the processes that hold FILE open.
holders_of() {  # holders_of FILE
  local fd
  for fd in /proc/[0-9]*/fd/*; do
    [[ $fd -ef $1 ]] || continue
    fd=${fd#/proc/}
    echo "${fd%%/*}"
  done | sort -u
}

# The recipe unmounted the image, and fusefat has ended.
check_unmounted() {  # check_unmounted ROUTE
  local i pid
  if mountpoint -q "$MNT"; then
    fail "$1: the image is still mounted"
    fusermount -u "$MNT"
  fi
  for ((i = 0; i < 100; ++i)); do
    [[ -z $(holders_of "$IMG") ]] && break
    sleep 0.05
  done
  for pid in $(holders_of "$IMG"); do
    fail "$1: process $pid still holds the image after the unmount"
    kill -KILL "$pid"
  done
}

case_mcopy() {
  make_floppy
  local text
  text=$(block mcopy)
  run_block 60 "$text"
  check "mcopy: exit status" 0 "$STATUS"
  check "mcopy: stderr" "" "$(cat "$WORK/recipe.err")"
  check_targets_of_image mcopy
  # mcopy -m gives the copy the disk's dates, and docconv-tree the targets
  # the copy's; the copy's own folder is the recipe's mkdir.
  check_dates mcopy 3
  check "mcopy: the target folder's date" "$(stat -c %y "$COPY")" "$(stat -c %y "$OUT")"
  rm -rf "$COPY"
  check_run_again mcopy "$text"
}

case_host() {
  make_floppy
  local text start=$EPOCHSECONDS
  text=$(block fusefat)
  # Traced, so that standard error shows which command printed what.
  run_block 60 "$text" -x
  check "fusefat: exit status" 0 "$STATUS"
  # fusefat prints what it makes of the image, on standard error as it
  # mounts it; nothing else says anything there.
  local said
  said=$(awk '/^\+ / { command = $2; next } { print command ": " $0 }' "$WORK/recipe.err")
  check "fusefat: its first line" "fusefat: fat type: FAT12" "$(head -1 <<< "$said")"
  check "fusefat: lines not printed by fusefat as it mounts" "" "$(grep -v '^fusefat: ' <<< "$said")"
  check_unmounted fusefat
  check_targets_of_image fusefat
  # The dates as fusefat shows them, a month late; the root of a FAT file
  # system has none, so the target folder keeps its own.
  check_dates fusefat 4
  (($(stat -c %Y "$OUT") >= start)) ||
    fail "fusefat: the target folder took the FAT root's missing date: $(stat -c %y "$OUT")"
  rmdir "$MNT"
  check_run_again fusefat "$text"
  check_unmounted "fusefat, run again"
}

case_dosbox() {
  [[ -n $COM && -f $COM ]] || skip "DOCCONV.COM is not built"
  make_floppy
  run_block 60 "$(block mcopy)"
  check "mcopy: exit status" 0 "$STATUS"

  # The same image as drive A: of DOSBox; each document converted by
  # DOCCONV.COM in the current folder of A: into that of C:, whose folders
  # the batch file makes.
  local c=$WORK/c f dir n=0
  mkdir -p "$c/LOGS"
  cp "$COM" "$c/DOCCONV.COM"
  {
    printf '@ECHO OFF\r\nMD \\OUT\r\nMD \\OUT\\CLUB\r\nMD \\OUT\\CLUB\\1987\r\n'
    for f in "${DOCS[@]}"; do
      dir=$(dirname "$f")
      [[ $dir == . ]] && dir= || dir=${dir//\//\\}
      printf 'CD A:\\%s\r\nCD \\OUT\\%s\r\n' "$dir" "$dir"
      printf '\\DOCCONV.COM A:%s C:%s > \\LOGS\\%03d.TXT\r\n' "$(basename "$f")" \
        "$(basename "${f%.DOC}.TXT")" $((++n))
    done
    printf 'CD \\\r\nECHO done> DONE.TXT\r\n'
  } > "$c/RUN.BAT"
  printf '%s\n' '[sdl]' 'fullscreen=false' 'output=surface' '[dosbox]' 'memsize=4' \
    '[cpu]' 'core=normal' 'cycles=max' '[mixer]' 'nosound=true' '[speaker]' 'pcspeaker=false' \
    > "$WORK/dosbox.conf"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -noconsole -conf "$WORK/dosbox.conf" \
    -c "IMGMOUNT A \"$IMG\" -t floppy" -c "MOUNT C \"$c\"" -c "C:" -c "CALL RUN.BAT" -c "EXIT" \
    < /dev/null > "$WORK/dosbox.log" 2>&1
  [[ -f $c/DONE.TXT ]] || { fail "dosbox: the batch file did not run to its end: $(tail -5 "$WORK/dosbox.log")"; return; }
  local log expected targets=""
  for ((n = 1; n <= ${#DOCS[@]}; ++n)); do
    f=${DOCS[n - 1]}
    log=$(printf '%s/LOGS/%03d.TXT' "$c" "$n")
    # An empty document gives "Starting Conversion" alone.
    [[ $f == EMPTY.DOC ]] && expected=$'Starting Conversion\r' ||
      expected=$'Starting Conversion\r\nConversion Complete\r'
    check "dosbox: console of $f" "$expected" "$(cat "$log")"
    cmp -s "$c/OUT/${f%.DOC}.TXT" "$OUT/$f" || fail "dosbox: DOCCONV.COM's target of $f differs"
    targets+=${f%.DOC}.TXT$'\n'
  done
  check "dosbox: targets" "$(LC_ALL=C sort <<< "${targets%$'\n'}")" \
    "$(targets_in "$c/OUT" -type f -printf '%P\n' | LC_ALL=C sort)"
  check "dosbox: the image unchanged" "$IMAGE_SUM" "$(sha256sum < "$IMG")"
}

run_case
