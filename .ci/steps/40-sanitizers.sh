#!/usr/bin/env bash
# The whole test suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails); the thread-local core and
# docconv-tree's threads under ThreadSanitizer; then the core unit tests and
# the fault walk under valgrind on the ordinary build.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

san=build-sanitize
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
rm -rf "$san"
cmake -S . -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$san" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$san" -j "$jobs" --output-on-failure

# Conversions on several threads at once: the threaded core tests and
# docconv-tree's own, and the record's writer with its notes from many threads.
tsan=build-tsan
rm -rf "$tsan"
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCCONV_CHECKED_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$tsan" -j "$jobs" --target docconv docconv-tree core_tests_threaded tree_unit_tests tree_fault_tests \
  tree_room_tests record_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" -j "$jobs" --output-on-failure \
  -R '^(threaded\.|tree_|Judging|TemporaryNames|Table/SystemFaults|Record(Notes|Lock|Journal)\.|(Table/)?(Placer|Placing|Folders))'

# valgrind sees what the sanitizers do not instrument (uninitialised reads).
[[ -f build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build build -j "$jobs" --target core_tests fault_walk_tests
for t in core_tests fault_walk_tests; do
  echo "== valgrind $t"
  valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    "build/tests/$t" --gtest_brief=1
done
