#!/usr/bin/env bash
# Runs a command with logind and a screensaver faked on private buses: a
# private bus standing in for the system bus, where python3-dbusmock's logind
# template holds one session (XDG_SESSION_ID), and a private session bus with
# an org.freedesktop.ScreenSaver. tests/support/session-mock.py changes them
# (locks the session, makes it inactive, starts the screensaver, ...). The
# buses and the mocks are stopped, by the pids they were started with, when the
# command ends.
#   with-session-mocks.sh COMMAND ARGS...
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mock="$here/../tests/support/session-mock.py"
T=$(mktemp -d /tmp/brindlet-buses.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$T"
}
trap cleanup EXIT

# A bus of our own: its address and pid go to $T/NAME (not in a subshell, so
# the pid is kept for the cleanup).
start_bus() {
  dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$T/$1" </dev/null
  pids+=("$(sed -n 2p "$T/$1")")
}
start_bus system
start_bus session
DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p "$T/system")
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$T/session")
export DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
export XDG_SESSION_ID=c1

/usr/bin/python3 -m dbusmock --system --template logind >"$T/logind.log" 2>&1 </dev/null &
pids+=($!)
/usr/bin/python3 -m dbusmock org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver \
  org.freedesktop.ScreenSaver >"$T/saver.log" 2>&1 </dev/null &
pids+=($!)
if ! /usr/bin/python3 "$mock" setup; then
  cat "$T/logind.log" "$T/saver.log" >&2
  exit 1
fi
# Not exec: the buses and mocks are stopped when the command ends.
set +e
"$@"
rc=$?
exit $rc
