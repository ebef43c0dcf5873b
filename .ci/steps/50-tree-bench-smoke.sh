#!/usr/bin/env bash
# Keeps the docconv-tree benchmark working: a small run (its figures are
# not kept; the real run is bench/tree-bench.sh with its defaults).
set -euo pipefail
cd "$(dirname "$0")/../.."
bench/tree-bench.sh build 100 1
