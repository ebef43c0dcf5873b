#!/usr/bin/env bash
# The DOS guide's recipe for many documents, run as written there: in a
# folder of seventeen documents and DOCCONV.COM, the shell loop that writes
# RUN.BAT (batch), then DOSBox started on it with CALL and the count of
# conversions (run). DOSBox must end by itself, every conversion complete,
# every target byte for byte what the host docconv writes.
# Usage: dos_recipe_test.sh CASE DOCCONV GUIDE CORPUS_DIR [DOCCONV_COM]
# GUIDE is the markdown file that holds the recipe (docs/dos.md).
# Cases: batch. Exit 77 is a skip: without dosbox (unless CI is set: CI
# installs it from .ci/packages) or without DOCCONV.COM.
set -uo pipefail

CASE=$1
# shellcheck source=tests/skip_lib.sh
source "$(dirname "$0")/skip_lib.sh"
if ! command -v dosbox > /dev/null; then
  if [[ -n ${CI:-} ]]; then
    echo "$CASE: dosbox is missing, but CI must run this test (.ci/packages lists it)"
    exit 1
  fi
  skip "dosbox is missing (Debian package dosbox)"
fi
[[ -n ${5:-} && -f $5 ]] || skip "DOCCONV.COM is not built"

DOCCONV=$(realpath -- "$2")
GUIDE=$(realpath -- "$3")
CORPUS=$4
COM=$(realpath -- "$5")

# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"
# shellcheck source=tests/recipe_lib.sh
source "$(dirname "$0")/recipe_lib.sh"
# DOSBox keeps its settings under the home folder, and writes them there
# when they are missing.
export HOME=$WORK/home
mkdir -p "$HOME"

COUNT=17
FOLDER=$WORK/documents

case_batch() {
  local i name sums
  mkdir -p "$FOLDER"
  # The corpus's seventeen documents, when it is there.
  for ((i = 1; i <= COUNT; ++i)); do
    doc "$(printf '%s/DOC%02d.DOC' "$FOLDER" "$i")" $((i - 1))
  done
  cp "$COM" "$FOLDER/DOCCONV.COM"
  sums=$(cd "$FOLDER" && sha256sum ./*.DOC)
  cd "$FOLDER" || exit 1

  run_block 10 "$(recipe_command "$GUIDE" dos_recipe_test.sh batch)"
  check "batch: exit status" 0 "$STATUS"
  check "batch: output" "" "$(cat "$WORK/recipe.out" "$WORK/recipe.err")"
  check "batch: lines in RUN.BAT" "$COUNT" "$(grep -c $'\r$' RUN.BAT)"

  run_block 60 "$(recipe_command "$GUIDE" dos_recipe_test.sh run)"
  # A DOSBox that does not end is killed by run_block, and fails the test.
  ((STATUS == 137)) && return
  echo "run: $COUNT documents in DOSBox in $SECONDS_TAKEN s"
  check "run: exit status" 0 "$STATUS"
  check "run: the count it prints" "$COUNT" "$(tail -1 "$WORK/recipe.out")"
  local messages=""
  for ((i = 1; i <= COUNT; ++i)); do
    messages+=$'Starting Conversion\r\nConversion Complete\r\n'
  done
  cmp -s <(printf '%s' "$messages") MESSAGES.TXT ||
    fail "run: MESSAGES.TXT is not $COUNT complete conversions: $(tr -d '\r' < MESSAGES.TXT | sort | uniq -c)"

  # The host docconv on the same documents, for the bytes and as the peer
  # of the time.
  local start=$EPOCHREALTIME host
  for ((i = 1; i <= COUNT; ++i)); do
    name=$(printf 'DOC%02d' "$i")
    reference "$name.DOC" "$WORK/$name.TXT"
  done
  host=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  echo "run: the host docconv converted them in $host s, with a copy each"
  for ((i = 1; i <= COUNT; ++i)); do
    name=$(printf 'DOC%02d' "$i")
    cmp -s "$WORK/$name.TXT" "$name.TXT" || fail "run: $name.TXT differs from the host docconv's"
  done
  check "run: the documents unchanged" "$sums" "$(sha256sum ./*.DOC)"
}

run_case
