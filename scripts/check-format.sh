#!/usr/bin/env bash
# Fails when any C++ file of the project drifts from .clang-format; tables that
# read better aligned by hand opt out with // clang-format off.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror; then
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
echo "check-format: every C++ file matches .clang-format"
