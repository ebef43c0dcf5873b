#!/usr/bin/env bash
# Builds fuzz_convert with clang and runs it for a bounded time (about a
# minute; DOCCONV_FUZZ_SECONDS overrides), then fuzz_convert_threaded, over
# the core with its state thread-local (20 seconds;
# DOCCONV_FUZZ_THREADED_SECONDS). Any finding fails the step; the input that
# found it is printed so it can be replayed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-fuzz
seconds=${DOCCONV_FUZZ_SECONDS:-60}

rm -rf "$build"
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCCONV_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target fuzz_convert fuzz_convert_threaded -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/new"
corpora=("$work/new" fuzz/seeds)
# The shared documents as plain runs: a zero flags byte, then the document.
corpus=${DOCCONV_CORPUS_DIR:-../shared/corpus}
if [[ -d $corpus ]]; then
  mkdir "$work/documents"
  for doc in "$corpus"/*.bin; do
    { printf '\0'; cat "$doc"; } >"$work/documents/$(basename "$doc")"
  done
  corpora+=("$work/documents")
else
  echo "$corpus is absent: fuzzing from the shipped seeds alone"
fi

# fuzz NAME SECONDS
fuzz() {
  local status=0
  rm -rf "$work/artifacts" && mkdir "$work/artifacts"
  "$build/fuzz/$1" -max_total_time="$2" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${corpora[@]}" >"$work/log" 2>&1 ||
    status=$?
  grep -E '^(Done|stat::number_of_executed_units)' "$work/log" || true
  if ((status != 0)) || compgen -G "$work/artifacts/*" >/dev/null; then
    tail -n 60 "$work/log"
    for artifact in "$work"/artifacts/*; do
      echo "== finding $(basename "$artifact") (base64):"
      base64 -w0 "$artifact"
      echo
    done
    echo "$1 found a fault" >&2
    exit 1
  fi
  echo "$1: no finding in $2 s"
}
fuzz fuzz_convert "$seconds"
fuzz fuzz_convert_threaded "${DOCCONV_FUZZ_THREADED_SECONDS:-20}"
