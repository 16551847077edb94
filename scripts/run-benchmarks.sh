#!/usr/bin/env bash
# Runs every benchmark binary and prints its figures (the key-to-sound bench,
# scripts/keysound-bench.sh, is `make bench-keysound`).
set -euo pipefail
build=${1:-build}
# The benchmarks' windows read and save settings and the user's key map: a
# folder of their own, never the user's ~/.config.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
status=0
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
