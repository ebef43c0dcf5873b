#!/usr/bin/env bash
# Keeps the benchmark working: its quick version on small documents, in a
# scratch directory of its own. Asserts nothing about speed.
set -euo pipefail
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
timeout 300 python3 bench/bench.py --quick --dir "$scratch" --build-dir "$scratch/build"
