#!/usr/bin/env bash
# docconv-tree --bag, checked by tools that know nothing of it: the bag
# passes sha256sum -c and sha512sum -c from its top on its manifests and
# tag manifests, its Payload-Oxum is the payload's bytes and files as find
# counts them; a run again after one document changed rewrites that line
# alone and reads no other file of the payload (strace); an edited target
# keeps its conversion's line, which sha256sum and --verify then find
# wrong; a gone document's target stays listed until --delete; names that
# manifests must encode; what is refused.
# Usage: tree_bag_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR EXAMPLES_DIR
# Cases: bag rerun edited gone names refusals text. Exit 77 is a skip.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4
EXAMPLES=$(realpath -- "$5")

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

TAGS="bag-info.txt
bagit.txt
docconv-record.sqlite
docconv-source-manifest-sha256.txt
index.html
manifest-sha256.txt
manifest-sha512.txt"

# The example archive, and the corpus's documents where it is there.
make_source() {  # make_source DIR
  cp -R "$EXAMPLES/archive" "$1"
  local f
  for f in "$CORPUS"/doc*.bin; do
    [[ -e $f ]] || break
    mkdir -p "$1/corpus"
    cp "$f" "$1/corpus/"
  done
}

# Every manifest of the bag passes its tool, run from the bag's top.
check_valid() {  # check_valid BAG WHEN
  local m
  for m in manifest-sha256.txt tagmanifest-sha256.txt; do
    (cd "$1" && sha256sum --quiet -c "$m" > "$WORK/sum.out" 2>&1) ||
      fail "$2: sha256sum -c $m: $(head -3 "$WORK/sum.out")"
  done
  for m in manifest-sha512.txt tagmanifest-sha512.txt; do
    (cd "$1" && sha512sum --quiet -c "$m" > "$WORK/sum.out" 2>&1) ||
      fail "$2: sha512sum -c $m: $(head -3 "$WORK/sum.out")"
  done
  # Every payload file is in each payload manifest, once, and no other.
  local listed
  listed=$(cd "$1" && find data -type f | LC_ALL=C sort)
  check "$2: manifest-sha256.txt's files" "$listed" \
    "$(cut -d ' ' -f 3- "$1/manifest-sha256.txt" | LC_ALL=C sort)"
  check "$2: manifest-sha512.txt's files" "$listed" \
    "$(cut -d ' ' -f 3- "$1/manifest-sha512.txt" | LC_ALL=C sort)"
  local bytes files
  bytes=$(cd "$1" && find data -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
  files=$(cd "$1" && find data -type f | wc -l)
  check "$2: Payload-Oxum" "Payload-Oxum: $bytes.$files" "$(grep '^Payload-Oxum' "$1/bag-info.txt")"
  check "$2: tag files" "$TAGS" "$(cut -d ' ' -f 3- "$1/tagmanifest-sha256.txt")"
}

case_bag() {
  local s="$WORK/src" b="$WORK/bag"
  make_source "$s"
  "$TREE" -q --bag --source-organization 'Stadtarchiv Musterstadt' --contact-name 'A. Archivist' \
    --external-identifier acc-1987-04 "$s" "$b" > "$WORK/out" 2>&1
  check "status" 0 $?
  check "output" "" "$(cat "$WORK/out")"
  check_valid "$b" "first run"
  check "bagit.txt" $'BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8' "$(cat "$b/bagit.txt")"
  check "bag-info.txt" "Source-Organization: Stadtarchiv Musterstadt
Contact-Name: A. Archivist
External-Identifier: acc-1987-04
Bagging-Date: $(date +%F)
Bag-Software-Agent: docconv-tree $("$TREE" --version | awk '{ print $NF }')" \
    "$(grep -v '^Payload-Oxum' "$b/bag-info.txt")"
  # The record is a tag file at the top; the payload is the targets alone.
  check "the bag's top" "bag-info.txt
bagit.txt
data
docconv-record.sqlite
docconv-source-manifest-sha256.txt
index.html
manifest-sha256.txt
manifest-sha512.txt
tagmanifest-sha256.txt
tagmanifest-sha512.txt" "$(LC_ALL=C ls "$b")"
  check "payload" "$(cd "$s" && find . | LC_ALL=C sort)" "$(cd "$b/data" && find . | LC_ALL=C sort)"
  # The finding aid is a tag file, its links into the payload.
  check "the finding aid's links" "" "$(python3 - "$b" << 'EOF'
import os, re, sys, urllib.parse
top = sys.argv[1]
page = open(os.path.join(top, "index.html"), encoding="utf-8").read()
links = [urllib.parse.unquote(h) for h in re.findall(r'href="([^"#]+)"', page)]
if not links:
    print("no links")
for link in links:
    if not link.startswith("data/") or not os.path.isfile(os.path.join(top, link)):
        print(link)
EOF
)"
  # The source manifest is the documents' SHA-256, checked from SOURCE_DIR.
  (cd "$s" && sha256sum --quiet -c "$b/docconv-source-manifest-sha256.txt") ||
    fail "sha256sum -c of the source manifest from SOURCE_DIR"
  check "source manifest's documents" "$(cd "$s" && find . -type f -printf '%P\n' | LC_ALL=C sort)" \
    "$(cut -d ' ' -f 3- "$b/docconv-source-manifest-sha256.txt")"
  # The record tells targets by their paths below the bag's top.
  check "the record's targets" "$(cd "$b" && find data -type f | LC_ALL=C sort)" \
    "$(sqlite3 "$b/docconv-record.sqlite" "SELECT CAST(target AS TEXT) FROM files ORDER BY target")"
  "$TREE" --verify "$s" "$b" > "$WORK/verify" 2>&1
  check "--verify" 0 $?
  check "--verify's changes" "Changed: 0" "$(grep '^Changed' "$WORK/verify")"
  # A run again that names none of the fields keeps them.
  "$TREE" -q --bag "$s" "$b"
  check "kept fields" "Stadtarchiv Musterstadt" \
    "$(sed -n 's/^Source-Organization: //p' "$b/bag-info.txt")"
  check_valid "$b" "run again"
  check "no temporary left" "" "$(find "$b" -maxdepth 1 -name '.docconv-tree-*')"
}

case_rerun() {
  command -v strace > /dev/null || skip "strace is missing"
  strace -f -o /dev/null true 2> /dev/null || skip "strace cannot trace here"
  # A leak checker cannot work under strace.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  local s="$WORK/src" b="$WORK/bag"
  make_source "$s"
  # Dated well before the run: a document dated within seconds of its
  # reading has its content compared on the next run, as it may change
  # unseen.
  find "$s" -type f -exec touch -d '2 hours ago' {} +
  "$TREE" -q --bag "$s" "$b" || fail "first run"
  cp "$b/manifest-sha256.txt" "$WORK/m256"
  cp "$b/manifest-sha512.txt" "$WORK/m512"
  local changed="Club letters/Welcome.doc"
  printf 'A new line of the welcom\xe5 letter.\r\n' >> "$s/$changed"
  touch -d '1 hour ago' "$s/$changed"
  strace -f -y -qq -e trace=read,pread64 -o "$WORK/trace" "$TREE" -q --bag "$s" "$b" 2> "$WORK/err"
  check "status" 0 $?
  check "stderr" "" "$(cat "$WORK/err")"
  # One line changed in each payload manifest: the document's.
  check "manifest-sha256.txt" "< $(grep " data/$changed\$" "$WORK/m256")
> $(grep " data/$changed\$" "$b/manifest-sha256.txt")" \
    "$(diff "$WORK/m256" "$b/manifest-sha256.txt" | grep '^[<>]')"
  check "manifest-sha512.txt's changes" 2 "$(diff "$WORK/m512" "$b/manifest-sha512.txt" | grep -c '^[<>]')"
  check_valid "$b" "run again"
  # No payload file was read for a checksum, nor any document but the one.
  check "payload files read" "" "$(grep -o "<$b/data/[^>]*>" "$WORK/trace" | sort -u)"
  check "documents read" "<$s/$changed>" "$(grep -o "<$s/[^>]*>" "$WORK/trace" | sort -u)"
}

case_edited() {
  local s="$WORK/src" b="$WORK/bag"
  make_source "$s"
  "$TREE" -q --bag "$s" "$b" || fail "first run"
  local edited="Club letters/1987/Spring meeting.doc"
  echo 'Seen 1990.' >> "$b/data/$edited"
  "$TREE" --bag "$s" "$b" > "$WORK/out" 2>&1
  check "status" 0 $?
  check "listed" "edited    $edited" "$(grep '^edited' "$WORK/out")"
  # The manifest keeps the conversion's line, which the edit no longer is.
  (cd "$b" && sha256sum -c manifest-sha256.txt > "$WORK/sum.out" 2>&1)
  check "sha256sum -c" 1 $?
  check "sha256sum's failure" "data/$edited: FAILED" "$(grep -v ': OK$' "$WORK/sum.out" | head -1)"
  "$TREE" --verify "$b" > "$WORK/verify" 2>&1
  check "--verify" 1 $?
  check "--verify's line" "changed   data/$edited (target)" "$(grep '^changed' "$WORK/verify")"
  # A tag file changed by hand is told too.
  echo 'Contact-Name: someone' >> "$b/bag-info.txt"
  "$TREE" --verify "$b" > "$WORK/verify" 2>&1
  check "--verify of a tag file" "changed   bag-info.txt (tag file)" \
    "$(grep '^changed.*tag file' "$WORK/verify")"
}

case_gone() {
  local s="$WORK/src" b="$WORK/bag"
  make_source "$s"
  "$TREE" -q --bag "$s" "$b" || fail "first run"
  local gone="Manuals/Disk catalogue, part 1.doc"
  rm "$s/$gone"
  "$TREE" -q --bag "$s" "$b"
  # Its target stays in the payload, and in the manifests.
  check_valid "$b" "gone"
  grep -q " data/$gone\$" "$b/manifest-sha256.txt" || fail "the gone target's line went"
  "$TREE" -q --bag --delete "$s" "$b"
  check "removed" "" "$(ls "$b/data/Manuals")"
  grep -q " data/$gone\$" "$b/manifest-sha256.txt" && fail "the removed target's line stayed"
  grep -q " $gone\$" "$b/docconv-source-manifest-sha256.txt" && fail "the removed document stayed"
  check_valid "$b" "--delete"
}

case_names() {
  local s="$WORK/src" b="$WORK/bag"
  mkdir -p "$s"
  doc "$s/"$'new\nline.doc' 1
  doc "$s/100% sure.doc" 2
  doc "$s/"$'\xe9t\xe9 latin-1.doc' 3
  doc "$s/Brief an Müller.doc" 4
  "$TREE" -q --bag "$s" "$b" || fail "run"
  check "manifest's names" "data/%E9t%E9 latin-1.doc
data/100%25 sure.doc
data/Brief an Müller.doc
data/new%0Aline.doc" "$(cut -d ' ' -f 3- "$b/manifest-sha256.txt" | LC_ALL=C sort)"
  iconv -f UTF-8 -t UTF-8 "$b/manifest-sha256.txt" > /dev/null || fail "the manifest is no UTF-8"
  # Percent-decoded, each line names its file, whose SHA-256 it holds.
  python3 - "$b" > "$WORK/py" 2>&1 << 'EOF' || fail "decoded manifest: $(cat "$WORK/py")"
import hashlib, os, sys, urllib.parse
top = sys.argv[1].encode()
for name in ("manifest-sha256.txt", "manifest-sha512.txt"):
    algorithm = name[len("manifest-"):-len(".txt")]
    for line in open(os.path.join(sys.argv[1], name), "rb").read().splitlines():
        value, path = line.split(b"  ", 1)
        data = open(os.path.join(top, urllib.parse.unquote_to_bytes(path)), "rb").read()
        assert hashlib.new(algorithm, data).hexdigest().encode() == value, path
EOF
}

case_refusals() {
  local s="$WORK/src"
  make_source "$s"
  "$TREE" -q "$s" "$WORK/plain" || fail "a run without --bag"
  local cases=(
    "one document|--bag|$s/Club letters/Welcome.doc|$WORK/one|is no folder"
    "a tree converted without --bag|--bag|$s|$WORK/plain|holds targets converted without --bag"
    "a field of two lines|--bag --contact-name=$'a\nb'|$s|$WORK/b1|may hold no line end"
    "a field without --bag|--contact-name=A|$s|$WORK/b2|go with --bag"
    "--limit without --search|--limit=3|$s|$WORK/b3|--limit goes with --search"
  )
  local c what options source target message
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2034  # source and target are the eval's
    IFS='|' read -r what options source target message <<< "$c"
    eval "\"\$TREE\" -q $options \"\$source\" \"\$target\"" > "$WORK/out" 2>&1
    check "$what: status" 2 $?
    grep -q -- "$message" "$WORK/out" || fail "$what: message: $(head -1 "$WORK/out")"
  done
  check "no bag made" "" "$(ls -d "$WORK"/one "$WORK"/b? 2> /dev/null)"
  # A bag is converted into with --bag only: without, its manifests would lie.
  "$TREE" -q --bag "$s" "$WORK/bag" || fail "the bag"
  local before
  before=$(snapshot "$WORK/bag")
  "$TREE" -q "$s" "$WORK/bag" > "$WORK/out" 2>&1
  check "a bag without --bag: status" 2 $?
  check "a bag without --bag: message" \
    "docconv-tree: TARGET_DIR '$WORK/bag' is a bag made by --bag: convert into it with --bag, which keeps its manifests" \
    "$(cat "$WORK/out")"
  check "the bag is as it was" "$before" "$(snapshot "$WORK/bag")"
}

case_text() {
  local s="$WORK/src" b="$WORK/bag"
  make_source "$s"
  "$TREE" -q --bag --to text "$s" "$b" || fail "--to text"
  check_valid "$b" "--to text"
  check "texts" "$(cd "$s" && find . -type f -name '*.doc' | wc -l)" \
    "$(grep -c '\.doc\.txt$' "$b/manifest-sha256.txt")"
  # The same bag takes the target convention too: both in its payload.
  "$TREE" -q --bag "$s" "$b" || fail "--to target"
  check_valid "$b" "both formats"
}

run_case
