#!/usr/bin/env bash
# Runs every libFuzzer target (every fuzz/*_fuzz.cpp) for a while on several
# workers, each target with its own corpus folder, and prints how many inputs
# each ran. Usage: run-fuzzers.sh BUILD SECONDS WORKERS. Fails when any target
# found a crash, a leak or undefined behaviour; the inputs are kept in
# BUILD/fuzz-logs/<target>/. FUZZ_TARGETS (a pattern, default every target)
# picks which run, e.g. FUZZ_TARGETS=keycfg_fuzz for one long run;
# FUZZ_MAX_LEN (default 65536) caps an input's size: libFuzzer lets inputs
# grow towards it, and a long run of 64 KB key maps runs a tenth as many.
set -euo pipefail
build=$(realpath "${1:-build-fuzz}")
seconds=${2:-60}
workers=${3:-4}
src=$(pwd)
status=0
for f in "$build"/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  [[ $name == ${FUZZ_TARGETS:-*} ]] || continue
  corpus="$build/corpus/$name"
  logs="$build/fuzz-logs/$name"
  mkdir -p "$corpus"
  rm -rf "$logs" && mkdir -p "$logs"
  seeds="$src/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  echo "== $name: ${seconds}s on $workers workers"
  # WORKERS processes at a time run jobs of at most FUZZ_JOB_SECONDS (60)
  # each, all adding to one corpus, each logging to fuzz-<n>.log here. A
  # fresh process every minute: a long-lived key map fuzzer grew to about
  # 1 GB in ten minutes and ran about half as many inputs a second.
  job=${FUZZ_JOB_SECONDS:-60}
  [ "$job" -le "$seconds" ] || job=$seconds
  jobs=$(( (seconds + job - 1) / job * workers ))
  (cd "$logs" && "$f" -max_total_time="$job" -max_len="${FUZZ_MAX_LEN:-65536}" -jobs="$jobs" -workers="$workers" \
    -print_final_stats=1 -artifact_prefix="$logs/" "$corpus" $seeds >"$logs/main.log" 2>&1) || true
  runs=$(cat "$logs"/fuzz-*.log 2>/dev/null | awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }')
  failed=$(grep -l -E '^==[0-9]+==ERROR|runtime error:|^SUMMARY: |deadly signal' "$logs"/fuzz-*.log 2>/dev/null | wc -l || true)
  echo "   $runs inputs run in ${seconds}s ($workers workers, $jobs jobs), corpus $(ls "$corpus" | wc -l) files, $failed workers found a fault"
  if [ "$failed" -ne 0 ]; then
    status=1
    grep -h -E -A5 '^==[0-9]+==ERROR|runtime error:|deadly signal' "$logs"/fuzz-*.log | head -40
    ls "$logs"/crash-* "$logs"/leak-* "$logs"/timeout-* 2>/dev/null || true
  fi
done
exit $status
