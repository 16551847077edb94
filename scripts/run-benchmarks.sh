#!/usr/bin/env bash
# Runs every benchmark binary and prints its figures.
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
echo "== keysound-bench"; bash "$(dirname "$0")/keysound-bench.sh" "$build" || status=1
exit $status
