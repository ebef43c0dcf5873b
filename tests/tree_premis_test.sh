#!/usr/bin/env bash
# docconv-tree --premis of real runs (the unit tests make their records
# through the record's API): the corpus and the example archive converted
# into one target tree in both formats, and into a bag; the document is
# valid against the PREMIS 3.0 schema (xmllint), every fixity value is
# sha256sum's of its file, every file made has exactly one source, and
# every document and every file of the tree is described.
# Usage: tree_premis_test.sh CASE DOCCONV_TREE DOCCONV CORPUS_DIR EXAMPLES_DIR SCHEMA
# Cases: corpus archive bag. Exit 77 is a skip.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
CORPUS=$4
EXAMPLES=$(realpath -- "$5")
SCHEMA=$6

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"

# The export of TARGET, checked against SOURCE and TARGET's files (those
# in its folder PAYLOAD, where given: a bag's data).
check_premis() {  # check_premis SOURCE TARGET [PAYLOAD]
  "$TREE" --premis "$2" > "$WORK/premis.xml" 2> "$WORK/err"
  check "--premis: status" 0 $?
  check "--premis: stderr" "" "$(cat "$WORK/err")"
  if [[ -f $SCHEMA ]] && command -v xmllint > /dev/null; then
    xmllint --noout --schema "$SCHEMA" "$WORK/premis.xml" > "$WORK/xmllint" 2>&1 ||
      fail "xmllint --schema: $(head -5 "$WORK/xmllint")"
  else
    echo "the schema check is left out: no $SCHEMA, or no xmllint (libxml2-utils)"
  fi
  # The files each identifier names, their checksums by sha256sum.
  (cd "$1" && find . -type f -printf '%P\0' | xargs -0 -r sha256sum) > "$WORK/sources.sum"
  local payload=${3:-.}
  (cd "$2" && find "$payload" -type f ! -name "$RECORD" ! -path "./$AID" -printf '%p\0' | sed -z 's|^\./||' |
    xargs -0 -r sha256sum) > "$WORK/targets.sum"
  python3 - "$WORK/premis.xml" "$WORK/sources.sum" "$WORK/targets.sum" > "$WORK/py" 2>&1 << 'EOF' ||
import sys
import xml.etree.ElementTree as ET

P = "{http://www.loc.gov/premis/v3}"
sums = {}
for prefix, name in (("SOURCE_DIR/", sys.argv[2]), ("TARGET_DIR/", sys.argv[3])):
    for line in open(name, encoding="utf-8"):
        value, path = line.rstrip("\n").split("  ", 1)
        sums[prefix + path] = value
described = set()
for o in ET.parse(sys.argv[1]).getroot().iter(P + "object"):
    ident = o.find(f"{P}objectIdentifier/{P}objectIdentifierValue").text
    described.add(ident)
    fixity = {f.find(P + "messageDigestAlgorithm").text: f.find(P + "messageDigest").text
              for f in o.iter(P + "fixity")}
    assert fixity.get("SHA-256") == sums.get(ident), (ident, fixity, sums.get(ident))
    sources = [r.find(f"{P}relatedObjectIdentifier/{P}relatedObjectIdentifierValue").text
               for r in o.iter(P + "relationship")]
    if ident.startswith("TARGET_DIR/"):
        assert len(sources) == 1 and sources[0].startswith("SOURCE_DIR/"), (ident, sources)
    else:
        assert not sources, (ident, sources)
missing = set(sums) - described
assert not missing, sorted(missing)
print(len(described))
EOF
    fail "the objects: $(tail -3 "$WORK/py")"
  echo "objects described and checked: $(tail -1 "$WORK/py")"
}

corpus_source() {  # corpus_source DIR
  local corpus=("$CORPUS"/doc*.bin)
  [[ -e ${corpus[0]} ]] || skip "the corpus is not at $CORPUS"
  mkdir -p "$1"
  cp "${corpus[@]}" "$1/"
}

case_corpus() {
  corpus_source "$WORK/src"
  "$TREE" -q "$WORK/src" "$WORK/out" 2> /dev/null
  "$TREE" -q --to text "$WORK/src" "$WORK/out" 2> /dev/null
  check_premis "$WORK/src" "$WORK/out"
}

case_archive() {
  cp -R "$EXAMPLES/archive" "$WORK/src"
  "$TREE" -q "$WORK/src" "$WORK/out" || fail "target"
  "$TREE" -q --to text "$WORK/src" "$WORK/out" || fail "text"
  # A run again after one change: the later conversion is the one described.
  printf 'A line mor\xe5.\r\n' >> "$WORK/src/Club letters/Welcome.doc"
  touch -d '1 hour ago' "$WORK/src/Club letters/Welcome.doc"
  "$TREE" -q "$WORK/src" "$WORK/out" || fail "run again"
  "$TREE" -q --to text "$WORK/src" "$WORK/out" || fail "run again, text"
  check_premis "$WORK/src" "$WORK/out"
}

case_bag() {
  cp -R "$EXAMPLES/archive" "$WORK/src"
  [[ -e "$CORPUS/doc01.bin" ]] && corpus_source "$WORK/src/corpus"
  "$TREE" -q --bag "$WORK/src" "$WORK/bag" 2> /dev/null || fail "the bag"
  "$TREE" -q --bag --to text "$WORK/src" "$WORK/bag" 2> /dev/null || fail "the bag, text"
  # Its payload is described, TARGET_DIR/data/...; its tag files are no
  # conversions.
  check_premis "$WORK/src" "$WORK/bag" data
}

run_case
