#!/usr/bin/env bash
# An archive that comes as a floppy-disk image, converted the way the README
# tells: the image made with mkfs.vfat and filled with mcopy, mounted
# read-only with fusefat and converted with docconv-tree (host); and the
# same image mounted in DOSBox with IMGMOUNT and converted by DOCCONV.COM
# from A: to C:, every target byte-identical to docconv-tree's (dosbox).
# Each case works in a temporary folder and a private mount namespace.
# Usage: tree_floppy_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR [DOCCONV_COM]
# Cases: host dosbox. Exit 77 is a skip: without FUSE or root; without the
# programs, unless CI is set (CI installs them from .ci/packages).
set -uo pipefail

CASE=$1
SKIP=77

need() {  # need PROGRAM PACKAGE
  command -v "$1" > /dev/null && return 0
  if [[ -n ${CI:-} ]]; then
    echo "$CASE: $1 is missing, but CI must run this test (.ci/packages lists $2)"
    exit 1
  fi
  echo "$CASE: $1 is missing (Debian package $2)"
  exit $SKIP
}
need mkfs.vfat dosfstools
need mcopy mtools
need fusefat fusefat
[[ $CASE != dosbox ]] || need dosbox dosbox

[[ -c /dev/fuse ]] || { echo "$CASE: this system has no FUSE (/dev/fuse)"; exit $SKIP; }
# shellcheck source=tests/mount_namespace.sh
source "$(dirname "$0")/mount_namespace.sh"
in_private_mount_namespace "$CASE" "to mount with FUSE" "$@"

TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4
COM=${5:-}

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"
export MTOOLS_SKIP_CHECK=1

# The floppy: DOS names, folders two deep, an empty document, and a picture
# that is no document; its files carry the times they had (mcopy -m).
IMG=$WORK/disk.img
FILES=(LETTER.DOC EMPTY.DOC CLUB/MINUTES.DOC CLUB/1987/SPRING.DOC CLUB/1987/AUTUMN.DOC PHOTO.PCX)
DOCS=(LETTER.DOC EMPTY.DOC CLUB/MINUTES.DOC CLUB/1987/SPRING.DOC CLUB/1987/AUTUMN.DOC)
make_floppy() {
  local staging=$WORK/staging f i=0
  mkdir -p "$staging/CLUB/1987"
  for f in "${DOCS[@]}"; do
    doc "$staging/$f" $((i += 3))
  done
  : > "$staging/EMPTY.DOC"
  printf '\x0a\x05\x01\x08\x00\x00\x00\x00\xff\x00' > "$staging/PHOTO.PCX"
  for f in "${FILES[@]}"; do touch -d "1987-0$((++i % 9 + 1))-14 10:00:0$((i % 10))" "$staging/$f"; done
  mkfs.vfat -C "$IMG" 1440 > /dev/null || { echo "$CASE: mkfs.vfat failed"; exit 1; }
  mmd -i "$IMG" ::CLUB ::CLUB/1987 || { echo "$CASE: mmd failed"; exit 1; }
  for f in "${FILES[@]}"; do
    mcopy -m -i "$IMG" "$staging/$f" "::$f" || { echo "$CASE: mcopy failed"; exit 1; }
  done
}

# Mounts the image read-only at $MNT, as the README tells.
MNT=$WORK/floppy
mount_floppy() { fat_mount "$CASE" "$IMG" "$MNT" ro; }
unmount_floppy() { fat_unmount "$MNT"; }

# docconv-tree over the mounted floppy into $WORK/out, checked.
OUT=$WORK/out
convert_on_host() {
  local sum
  sum=$(sha256sum < "$IMG")
  "$TREE" --include '*.doc' --suffix .TXT --report "$WORK/r.tsv" "$MNT" "$OUT" > "$WORK/stdout" \
    2> "$WORK/stderr"
  check "host: status" 0 $?
  check "host: stderr" "" "$(cat "$WORK/stderr")"
  local f expected=""
  for f in "${DOCS[@]}"; do
    # What docconv alone makes of the document, read out with mtools.
    mcopy -n -i "$IMG" "::$f" "$WORK/read" && reference "$WORK/read" "$WORK/expected"
    cmp -s "$WORK/expected" "$OUT/${f%.DOC}.TXT" || fail "host: target of $f differs"
    check "host: $f keeps its time" "$(stat -c %y "$MNT/$f")" "$(stat -c %y "$OUT/${f%.DOC}.TXT")"
    expected+="${f%.DOC}.TXT"$'\n'
  done
  check "host: targets" "$(LC_ALL=C sort <<< "${expected%$'\n'}")" \
    "$(cd "$OUT" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
  grep -q $'^PHOTO.PCX\t10\t-\tleft out$' "$WORK/r.tsv" || fail "host: the picture not reported left out"
  check "host: a folder keeps its time" "$(stat -c %y "$MNT/CLUB/1987")" "$(stat -c %y "$OUT/CLUB/1987")"
  # The root of a FAT file system has no times: the target folder keeps its own.
  (($(stat -c %Y "$OUT") > 0)) || fail "host: the target folder took the FAT root's empty times"
  check "host: the image unchanged" "$sum" "$(sha256sum < "$IMG")"
}

case_host() {
  make_floppy
  mount_floppy
  convert_on_host
  "$TREE" --include '*.doc' --suffix .TXT "$MNT" "$OUT" > "$WORK/stdout"
  grep -qx "Up to date: ${#DOCS[@]}" "$WORK/stdout" || fail "host: run again: $(cat "$WORK/stdout")"
  unmount_floppy
}

case_dosbox() {
  [[ -n $COM && -f $COM ]] || { echo "dosbox: DOCCONV.COM is not built"; exit $SKIP; }
  make_floppy
  mount_floppy
  convert_on_host
  unmount_floppy

  # The same image as drive A: of DOSBox; each document converted by
  # DOCCONV.COM in the current folder of A: into that of C:, whose folders
  # the batch file makes.
  local c=$WORK/c f dir n=0 sum
  sum=$(sha256sum < "$IMG")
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
  local log expected
  for ((n = 1; n <= ${#DOCS[@]}; ++n)); do
    log=$(printf '%s/LOGS/%03d.TXT' "$c" "$n")
    # An empty document gives "Starting Conversion" alone.
    [[ ${DOCS[n - 1]} == EMPTY.DOC ]] && expected=$'Starting Conversion\r' ||
      expected=$'Starting Conversion\r\nConversion Complete\r'
    check "dosbox: console of ${DOCS[n - 1]}" "$expected" "$(cat "$log")"
  done
  diff -r "$c/OUT" "$OUT" > "$WORK/diff" || fail "dosbox: DOCCONV.COM's targets differ: $(cat "$WORK/diff")"
  check "dosbox: the image unchanged" "$sum" "$(sha256sum < "$IMG")"
}

run_case
