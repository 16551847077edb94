#!/usr/bin/env bash
# with-vm.sh: runs one test program inside a throw-away virtual machine with a
# real kernel (scripts/run-in-vm.sh), for the tests that need what this machine
# lacks: the ALSA sequencer, raw MIDI ports (snd-virmidi), a sound card to
# record from (snd-aloop, card 0, so ALSA's "default" plays into it), uinput.
#
#   with-vm.sh [--pulse] [--timeout S] [--] EXE [ARG...]
#     --pulse      also start a private PulseAudio daemon in the VM (through
#                  scripts/with-test-servers.sh); without it ALSA's "default"
#                  is the loopback card itself
#     --timeout S  stop the VM after S seconds (default 240); exit status 124
#
# How it works (and why):
# - Each test program gets a VM of its own, so test programs run in parallel
#   as the others do and one program's kernel state (ports, cards, modules)
#   never reaches another's. The VM shares this machine's / read-only with a
#   RAM overlay, so the build folder, the program and every installed tool are
#   there unchanged; nothing it writes comes back.
# - Inside, this script runs again (--inside): it starts a private Xvfb (and
#   PulseAudio when asked), exports DISPLAY and runs EXE, with its stderr joined
#   to its stdout so ctest shows the test's output as it happens.
# - The environment is clean in the VM; this script hands over the variables a
#   test is steered by: GTEST_*, QT_*, BRINDLET_*, and the sanitizers' options.
# - Where the VM cannot run (not root, no qemu, the VM does not boot) the
#   script prints one line saying why and exits 77, which ctest counts as
#   skipped (SKIP_RETURN_CODE 77): such a test is never counted as passed. A
#   marker written from inside the VM tells "the VM never ran the test" (skip)
#   from "the test ran and failed or hung" (failure). ctest's own timeout
#   (tests/CMakeLists.txt) is above --timeout, so a hang is reported here.
# - The packages it needs (qemu-system-x86, busybox-static, kmod, xz-utils) are
#   installed by scripts/install-deps.sh, before ctest starts test programs in
#   parallel; run-in-vm.sh downloads the kernel package once into its cache
#   (VMTEST_CACHE, default /tmp/vmtest/cache) under a lock.
# ctest runs it for every tests/*_vmtest.cpp (label "vm"); by hand:
#   bash scripts/with-vm.sh build/tests/seq_ports_vmtest --gtest_filter='*Announce*'
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
SKIP=77

if [ "${1:-}" = --inside ]; then
  # ---------------------------------------------------------- inside the VM
  shift
  marker=$1 pulse=$2
  shift 2
  : >"$marker"
  exec 2>&1
  if [ "$pulse" = 1 ]; then
    exec bash "$HERE/with-test-servers.sh" "$@"
  fi
  T=$(mktemp -d /tmp/brindlet-vm.XXXXXX)
  d=$(bash "$HERE/start-xvfb.sh" "$T") || { echo "Xvfb did not start in the VM"; exit 1; }
  xvfb_pid=$(cat "$T/xvfb.pid")
  export DISPLAY=":$d" HOME="$T/home" XDG_RUNTIME_DIR="$T/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  set +e
  "$@"
  rc=$?
  kill "$xvfb_pid" 2>/dev/null
  # run-in-vm.sh's own "the VM could not run it" status is 125: a test never returns it
  [ "$rc" = 125 ] && rc=1
  exit "$rc"
fi

# -------------------------------------------------------------- on this machine
pulse=0 timeout=240
while [ $# -gt 0 ]; do
  case $1 in
  --pulse) pulse=1; shift ;;
  --timeout) timeout=$2; shift 2 ;;
  --) shift; break ;;
  *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: with-vm.sh [--pulse] [--timeout S] [--] EXE [ARG...]" >&2; exit 2; }
exe=$(realpath -e -- "$1" 2>/dev/null || command -v -- "$1") || { echo "with-vm: no such program: $1" >&2; exit 2; }
shift
name=$(basename "$exe")

skip() { echo "SKIPPED $name: $*"; exit $SKIP; }
[ "$(id -u)" = 0 ] || skip "the test VM needs root (qemu shares all of / with it); run make test as root"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is missing (scripts/install-deps.sh installs qemu-system-x86)"
[ -x /bin/busybox ] || skip "/bin/busybox is missing (scripts/install-deps.sh installs busybox-static)"

T=$(mktemp -d /tmp/brindlet-with-vm.XXXXXX)
trap 'rm -rf "$T"' EXIT
env_args=()
while IFS= read -r v; do env_args+=(-e "$v"); done < <(compgen -e | grep -E '^(GTEST_|QT_|BRINDLET_|ASAN_|UBSAN_|LSAN_|TSAN_)' || true)

# A VM that has not started the test within boot_limit seconds is stuck in its
# boot (seen once in 60 runs beside a full parallel suite, where boots take
# 8-11 s): it is stopped and booted once more, instead of waiting out the whole
# timeout for nothing.
boot_limit=90
run_vm() {
  rm -f "$T/started"
  bash "$HERE/run-in-vm.sh" -t "$timeout" -w "$T" "${env_args[@]}" -- \
    bash "$HERE/with-vm.sh" --inside "$T/started" "$pulse" "$exe" "$@" 2>"$T/vm.err" &
  local vm=$! i
  for ((i = 0; i < boot_limit * 10; i++)); do
    [ -e "$T/started" ] && break
    kill -0 "$vm" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -e "$T/started" ] && kill -0 "$vm" 2>/dev/null; then
    kill -TERM "$vm" 2>/dev/null
    wait "$vm"
    echo "run-in-vm: the VM had not started the test after ${boot_limit}s" >>"$T/vm.err"
    return 125
  fi
  wait "$vm"
}
set +e
run_vm "$@"
rc=$?
if [ ! -e "$T/started" ]; then
  echo "with-vm: $name: the VM did not start the test ($(grep '^run-in-vm: ' "$T/vm.err" | tail -n1)); booting again" >&2
  run_vm "$@"
  rc=$?
fi
set -e
if [ ! -e "$T/started" ]; then
  why=$(grep '^run-in-vm: ' "$T/vm.err" | tail -n1 || true)
  skip "the test VM could not run (${why:-run-in-vm.sh exited $rc})"
fi
cat "$T/vm.err" >&2
[ "$rc" = 124 ] && echo "with-vm: $name did not end within ${timeout}s in the VM" >&2
exit "$rc"
