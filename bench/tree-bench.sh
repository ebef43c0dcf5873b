#!/usr/bin/env bash
# Benchmark of docconv-tree: 2,000 documents of 64 KiB in one folder,
# converted with -j 1 and -j $(nproc), each with and without syncing the
# targets to disk, against peers on the same documents: `cp -r` of the tree
# (with and without a sync of the copy) and a plain serial shell loop over
# docconv. Prints seconds, files/s, each way's time against `cp -r`, and
# what syncing costs a document. Every run into the folder keeps its record
# of conversions, with both files' SHA-256. Then the same tree run again
# over its finished, unchanged targets (nothing to convert), against a
# --dry-run of it and against `rsync -a` run again over an unchanged copy;
# the same with --checksum; --verify of the targets against `sha256sum` of
# them; docconv-tree --index of the record, against the run; --bag against
# the same run without it, --premis of the tree's record against sha256sum
# of its targets, and --search of one word in the text tree against
# grep -rliw over it. With DOCCONV_TREE_BASELINE naming an older
# docconv-tree, its -j 1 and -j $(nproc) are measured in the same run.
# Usage: bench/tree-bench.sh [BUILD_DIR] [COUNT] [REPEATS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
count=${2:-2000}
repeats=${3:-3}
docconv=$build/docconv
tree=$build/docconv-tree
baseline=${DOCCONV_TREE_BASELINE:-}
corpus=${DOCCONV_CORPUS_DIR:-$root/../shared/corpus}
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
since() { awk -v a="$(now)" -v b="$1" 'BEGIN { print a - b }'; }

serial_run() {
  rm -rf "$work/serial" && mkdir "$work/serial" && cp "$work/src"/*.DOC "$work/serial"
  sync -f "$work/serial"
  cd "$work/serial"
  local start
  start=$(now)
  for f in *.DOC; do "$docconv" "$f" "${f%.DOC}.TXT" > /dev/null; done
  since "$start"
  cd - > /dev/null
}

# Each run starts from a target tree removed, and nothing dirty of its own
# left for the next one to sync.
timed() {  # timed COMMAND...
  rm -rf "$work/out"
  sync -f "$work"
  local start
  start=$(now)
  "$@"
  since "$start"
}

verify_quietly() {
  "$tree" --verify -j "$jobs" "$work/out" > /dev/null
}

# A run that warns of records that hold no text (the slices of the corpus
# hold some): the warnings are kept apart, the run timed all the same.
warned() {  # warned COMMAND...
  "$@" 2>> "$work/warnings"
}

copy_synced() {
  cp -r "$work/src" "$work/out" && sync -f "$work/out"
}

# Over the target tree as the run before left it; the best of five, these
# runs being short.
again() {  # again COMMAND...
  sync -f "$work"
  local start i t all=()
  for ((i = 0; i < 5; ++i)); do
    start=$(now)
    "$@"
    all+=("$(since "$start")")
  done
  best "${all[@]}"
}

ways=(copy copy_sync serial one one_nosync many many_nosync text_one text_many html_one html_many
  again_one again_many dry_run rsync_again again_checksum verify sha256sum index bag_one bag_many
  premis search grep)
declare -A label=(
  [copy]="cp -r (peer)" [copy_sync]="cp -r, then sync -f" [serial]="serial shell loop"
  [one]="docconv-tree -j 1" [one_nosync]="docconv-tree -j 1 --no-sync"
  [many]="docconv-tree -j $jobs" [many_nosync]="docconv-tree -j $jobs --no-sync"
  [text_one]="docconv-tree -j 1 --to text" [text_many]="docconv-tree -j $jobs --to text"
  [html_one]="docconv-tree -j 1 --to html" [html_many]="docconv-tree -j $jobs --to html"
  [index]="docconv-tree --index of its record"
  [again_one]="run again, unchanged, -j 1" [again_many]="run again, unchanged, -j $jobs"
  [dry_run]="docconv-tree --dry-run of it"
  [rsync_again]="rsync -a again, unchanged (peer)" [again_checksum]="run again, --checksum, -j $jobs"
  [verify]="docconv-tree --verify, -j $jobs" [sha256sum]="sha256sum of the targets (peer)"
  [bag_one]="docconv-tree -j 1 --bag" [bag_many]="docconv-tree -j $jobs --bag"
  [premis]="--premis of the record"
  [search]="--search of one word" [grep]="grep -rliw of one word"
  [old_one]="previous docconv-tree -j 1" [old_many]="previous docconv-tree -j $jobs"
  [old_many_nosync]="previous -j $jobs --no-sync" [old_again]="previous, run again, -j $jobs")
[[ -n $baseline ]] && ways+=(old_one old_many old_many_nosync old_again)
declare -A times
for ((r = 0; r < repeats; ++r)); do
  times[copy]+=" $(timed cp -r "$work/src" "$work/out")"
  times[copy_sync]+=" $(timed copy_synced)"
  times[serial]+=" $(serial_run)"
  # Text first: the runs again below go over the target conversion's tree.
  times[text_one]+=" $(timed warned "$tree" -q -j 1 --to text "$work/src" "$work/out")"
  times[text_many]+=" $(timed warned "$tree" -q -j "$jobs" --to text "$work/src" "$work/out")"
  times[html_one]+=" $(timed warned "$tree" -q -j 1 --to html "$work/src" "$work/out")"
  times[html_many]+=" $(timed warned "$tree" -q -j "$jobs" --to html "$work/src" "$work/out")"
  times[one]+=" $(timed "$tree" -q -j 1 "$work/src" "$work/out")"
  times[one_nosync]+=" $(timed "$tree" -q -j 1 --no-sync "$work/src" "$work/out")"
  times[many]+=" $(timed "$tree" -q -j "$jobs" "$work/src" "$work/out")"
  times[many_nosync]+=" $(timed "$tree" -q -j "$jobs" --no-sync "$work/src" "$work/out")"
  # The tree just converted, run again: every target up to date.
  "$tree" -j "$jobs" "$work/src" "$work/out" | grep -qx "Up to date: $count" ||
    { echo "a run again over the unchanged tree converted something" >&2; exit 1; }
  times[again_one]+=" $(again "$tree" -q -j 1 "$work/src" "$work/out")"
  times[again_many]+=" $(again "$tree" -q -j "$jobs" "$work/src" "$work/out")"
  times[dry_run]+=" $(again "$tree" -q -n "$work/src" "$work/out")"
  times[again_checksum]+=" $(again "$tree" -q --checksum -j "$jobs" "$work/src" "$work/out")"
  times[verify]+=" $(again verify_quietly)"
  times[sha256sum]+=" $(again sh -c 'sha256sum "$1"/*.DOC > /dev/null' sha "$work/out")"
  rm -rf "$work/copy" && rsync -a "$work/src/" "$work/copy/"
  times[rsync_again]+=" $(again rsync -a "$work/src/" "$work/copy/")"
  # The finding aid of the tree's record, read alone.
  times[index]+=" $(again "$tree" --index "$work/out")"
  grep -c '<tr id=' "$work/out/index.html" | grep -qx "$count" ||
    { echo "the finding aid does not list every document" >&2; exit 1; }
  # docconv-tree and the serial loop over docconv make the same targets
  # (the previous docconv-tree, below, may convert differently).
  for f in "$work/src"/*.DOC; do
    b=$(basename "$f")
    cmp -s "$work/serial/${b%.DOC}.TXT" "$work/out/$b" || { echo "target of $b differs" >&2; exit 1; }
  done
  # The record of the tree converted, exported; its targets' checksums.
  times[premis]+=" $(again sh -c '"$0" --premis "$1" > /dev/null' "$tree" "$work/out")"
  times[bag_one]+=" $(timed "$tree" -q -j 1 --bag "$work/src" "$work/out")"
  times[bag_many]+=" $(timed "$tree" -q -j "$jobs" --bag "$work/src" "$work/out")"
  # The text tree's index asked for one word, and grep over its texts.
  rm -rf "$work/text"
  "$tree" -q -j "$jobs" --to text "$work/src" "$work/text" 2> /dev/null
  # (Either finds nothing in a small run of documents that lack the word.)
  times[search]+=" $(again sh -c '"$0" --search system --limit 20 "$1" > /dev/null || :' "$tree" "$work/text")"
  times[grep]+=" $(again sh -c 'grep -rliw --include="*.txt" system "$0" > /dev/null || :' "$work/text")"
  if [[ -n $baseline ]]; then
    times[old_one]+=" $(timed "$baseline" -q -j 1 "$work/src" "$work/out")"
    times[old_many_nosync]+=" $(timed "$baseline" -q -j "$jobs" --no-sync "$work/src" "$work/out")"
    times[old_many]+=" $(timed "$baseline" -q -j "$jobs" "$work/src" "$work/out")"
    times[old_again]+=" $(again "$baseline" -q -j "$jobs" "$work/src" "$work/out")"
  fi
done

declare -A t
for way in "${ways[@]}"; do
  # shellcheck disable=SC2086
  t[$way]=$(best ${times[$way]})
done
echo "$count documents of 64 KiB in one folder, $jobs processors, best of $repeats runs," \
  "$(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d ' ' -f 1 /proc/loadavg)"
printf '| %-32s | %8s | %8s | %9s |\n' "way" "seconds" "files/s" "x cp -r"
printf '|%s|%s|%s|%s|\n' "----------------------------------" "---------:" "---------:" "----------:"
for way in "${ways[@]}"; do
  awk -v way="${label[$way]}" -v t="${t[$way]}" -v n="$count" -v c="${t[copy]}" \
    'BEGIN { printf "| %-32s | %8.3f | %8.0f | %8.2fx |\n", way, t, n / t, t / c }'
done
awk -v a="${t[one]}" -v b="${t[one_nosync]}" -v c="${t[many]}" -v d="${t[many_nosync]}" -v n="$count" \
  'BEGIN { printf "syncing costs %.2f ms a document at -j 1, %.2f ms at -j '"$jobs"'\n", (a - b) * 1000 / n, (c - d) * 1000 / n }'
awk -v a="${t[text_one]}" -v b="${t[one]}" -v c="${t[text_many]}" -v d="${t[many]}" \
  'BEGIN { printf "--to text takes %.2fx the target conversion at -j 1, %.2fx at -j '"$jobs"'\n", a / b, c / d }'
awk -v a="${t[html_one]}" -v b="${t[one]}" -v c="${t[html_many]}" -v d="${t[many]}" \
  'BEGIN { printf "--to html takes %.2fx the target conversion at -j 1, %.2fx at -j '"$jobs"'\n", a / b, c / d }'
awk -v a="${t[index]}" -v b="${t[one]}" -v c="${t[many]}" -v n="$count" \
  'BEGIN { printf "--index of the record of %d documents takes %.3f s: %.3fx the target conversion at -j 1, %.3fx at -j '"$jobs"'\n", n, a, a / b, a / c }'
awk -v a="${t[again_one]}" -v b="${t[again_many]}" -v d="${t[dry_run]}" \
  'BEGIN { printf "an unchanged tree run again takes %.2fx a --dry-run of it at -j 1, %.2fx at -j '"$jobs"'\n", a / d, b / d }'
awk -v a="${t[bag_one]}" -v b="${t[one]}" -v c="${t[bag_many]}" -v d="${t[many]}" \
  'BEGIN { printf "--bag takes %.2fx a run without it at -j 1, %.2fx at -j '"$jobs"'\n", a / b, c / d }'
awk -v a="${t[premis]}" -v b="${t[sha256sum]}" -v c="${t[search]}" -v d="${t[grep]}" \
  'BEGIN { printf "--premis takes %.3f s, %.2fx sha256sum of the targets; --search of a word %.1f ms, %.2fx grep -rliw\n", a, a / b, c * 1000, c / d }'
awk -v a="${t[again_many]}" -v r="${t[rsync_again]}" -v v="${t[verify]}" -v s="${t[sha256sum]}" \
  'BEGIN { printf "run again, unchanged: %.2fx rsync -a again; --verify: %.2fx sha256sum\n", a / r, v / s }'
if [[ -n $baseline ]]; then
  awk -v o="${t[old_one]}" -v n="${t[one]}" -v m="${t[one_nosync]}" \
    'BEGIN { printf "-j 1 against the previous -j 1: %.2fx faster (%.2fx with --no-sync)\n", o / n, o / m }'
fi
