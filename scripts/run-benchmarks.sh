#!/usr/bin/env bash
# Runs every benchmark binary and prints its figures.
set -euo pipefail
build=${1:-build}
status=0
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
echo "== keysound-bench"; bash "$(dirname "$0")/keysound-bench.sh" "$build" || status=1
exit $status
