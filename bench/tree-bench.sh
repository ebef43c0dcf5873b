#!/usr/bin/env bash
# Benchmark of docconv-tree: 2,000 documents of 64 KiB converted with
# -j $(nproc) and with -j 1, against a plain serial shell loop over docconv
# on the same documents (the peer; also with its targets in a folder of
# their own). Prints seconds, files/s and speed-ups.
# Usage: bench/tree-bench.sh [BUILD_DIR] [COUNT] [REPEATS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
count=${2:-2000}
repeats=${3:-3}
docconv=$build/docconv
tree=$build/docconv-tree
corpus=${DOCCONV_CORPUS:-$root/../shared/corpus}
jobs=$(nproc)
size=65536
[[ -x $docconv && -x $tree ]] || { echo "build docconv and docconv-tree in $build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The documents: slices of the corpus laid end to end (or made-up text in
# the source convention when the corpus is absent), each 64 KiB, under
# 8.3 names so that the serial loop can hand them to docconv as they are.
if compgen -G "$corpus/doc*.bin" > /dev/null; then
  cat "$corpus"/doc*.bin > "$work/pool"
  echo "documents: slices of $corpus"
else
  for ((i = 0; i < 4000; ++i)); do printf 'Lin\xe5 %d of a documen\xf4 \x8d\nhard end\r\n' "$i"; done > "$work/pool"
  echo "documents: made-up text (no corpus at $corpus)"
fi
while (($(stat -c %s "$work/pool") < 4 * size)); do cat "$work/pool" "$work/pool" > "$work/p2" && mv "$work/p2" "$work/pool"; done
pool=$(stat -c %s "$work/pool")
mkdir "$work/src"
for ((i = 0; i < count; ++i)); do
  dd if="$work/pool" of="$work/src/$(printf 'D%07d.DOC' "$i")" bs=$size count=1 \
    skip=$(((i * 4099) % (pool - size))) iflag=skip_bytes status=none
done

now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

serial_run() {
  rm -rf "$work/serial" && mkdir "$work/serial" && cp "$work/src"/*.DOC "$work/serial"
  cd "$work/serial"
  local start
  start=$(now)
  for f in *.DOC; do "$docconv" "$f" "${f%.DOC}.TXT" > /dev/null; done
  awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }'
  cd - > /dev/null
}

# The same loop writing its targets into a folder of their own (drive B):
# docconv then looks through a folder of targets only, not of sources and
# targets, for a name to reuse.
apart_run() {
  rm -rf "$work/apart" && mkdir "$work/apart"
  cd "$work/src"
  local start
  start=$(now)
  for f in *.DOC; do DOCCONV_DRIVE_B="$work/apart" "$docconv" "$f" "B:${f%.DOC}.TXT" > /dev/null; done
  awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }'
  cd - > /dev/null
}

tree_run() {  # tree_run JOBS
  rm -rf "$work/out"
  local start
  start=$(now)
  "$tree" -q -j "$1" "$work/src" "$work/out"
  awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }'
}

serial=() apart=() one=() many=()
for ((r = 0; r < repeats; ++r)); do
  serial+=("$(serial_run)")
  apart+=("$(apart_run)")
  one+=("$(tree_run 1)")
  many+=("$(tree_run "$jobs")")
done

# Both ways make the same targets.
for f in "$work/src"/*.DOC; do
  b=$(basename "$f")
  cmp -s "$work/serial/${b%.DOC}.TXT" "$work/out/$b" || { echo "target of $b differs" >&2; exit 1; }
done

s=$(best "${serial[@]}") a=$(best "${apart[@]}") o=$(best "${one[@]}") m=$(best "${many[@]}")
echo "$count documents of 64 KiB, $jobs processors, best of $repeats runs"
printf '| %-28s | %8s | %8s | %8s |\n' "way" "seconds" "files/s" "speed-up"
printf '|%s|%s|%s|%s|\n' "------------------------------" "---------:" "---------:" "---------:"
row() {
  awk -v way="$1" -v t="$2" -v n="$count" -v s="$s" \
    'BEGIN { printf "| %-28s | %8.2f | %8.0f | %7.2fx |\n", way, t, n / t, s / t }'
}
row "serial shell loop (peer)" "$s"
row "serial loop, targets apart" "$a"
row "docconv-tree -j 1" "$o"
row "docconv-tree -j $jobs" "$m"
awk -v o="$o" -v m="$m" 'BEGIN { printf "-j %d against -j 1: %.2fx\n", '"$jobs"', o / m }'
