#!/usr/bin/env bash
# clang-tidy, with the checks of .clang-tidy, over every source of the
# programs that this host builds (the tests left out): any finding fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-tidy
rm -rf "$dir"
# The compile commands without CI's -Werror: clang-tidy's clang would take
# GCC's options that it does not know (-fno-fat-lto-objects) for errors.
env -u CI cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
python3 - "$dir/compile_commands.json" "$PWD" > "$dir/sources" << 'PY'
import json, os, sys
root = sys.argv[2]
rooms = ("run", "records", "translate", "platform", "tools")
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.split(os.sep)[0] in rooms and path not in seen:
        seen.add(path)
        print(path)
PY
echo "clang-tidy: $(wc -l < "$dir/sources") sources"
# Its count of what it left out of the system headers is no finding.
{ xargs -a "$dir/sources" -P "$(nproc)" -n 4 clang-tidy -p "$dir" --quiet 2>&1; } |
  { grep -v ' warnings\? generated\.$' || true; }
