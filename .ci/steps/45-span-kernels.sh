#!/usr/bin/env bash
# The test suite once for every kernel of the span path that this processor
# has, forced by DOCCONV_KERNEL, and once with none (record by record, as
# DOCCONV.COM goes): on the ordinary build, and on the sanitizer build that
# 40-sanitizers.sh leaves, so each kernel runs under the address and
# undefined-behaviour checkers too. The several-machines recipe tests are
# about ssh and parallel, not kernels, and run once, in the main suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

kernels=(none scalar)
grep -qw sse4_1 /proc/cpuinfo && kernels+=(sse4.1)
grep -qw avx2 /proc/cpuinfo && kernels+=(avx2)
echo "kernels: ${kernels[*]}"

[[ -f build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build build -j "$jobs"
dirs=(build)
if [[ -f build-sanitize/CMakeCache.txt ]]; then
  dirs+=(build-sanitize)
elif [[ -n ${CI:-} ]]; then
  echo "build-sanitize is missing: 40-sanitizers.sh must run first" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
for dir in "${dirs[@]}"; do
  for kernel in "${kernels[@]}"; do
    echo "== $dir with DOCCONV_KERNEL=$kernel"
    if ! DOCCONV_KERNEL=$kernel \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$dir" -j "$jobs" -E '^hosts_' --output-on-failure >"$log" 2>&1; then
      cat "$log"
      exit 1
    fi
    grep -E 'tests passed|tests failed' "$log"
  done
done
