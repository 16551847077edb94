#!/usr/bin/env bash
# The program as a screen reader meets it: on a private X server with a
# private session bus and accessibility bus, Brindlet is started with Qt's
# AT-SPI bridge on, and scripts/atspi-tree.py lists its tree and counts the
# events of one key press. Everything it starts it stops again.
#   bash scripts/atspi-tree.sh [BUILD]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
exe="$build/brindlet"
[ -x "$exe" ] || { echo "no program at $exe: build it first" >&2; exit 1; }
T=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$T/xvfb.pid" ] && kill "$(cat "$T/xvfb.pid")" 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT
d=$(bash "$here/start-xvfb.sh" "$T")
export DISPLAY=":$d"
export XDG_RUNTIME_DIR="$T/run" HOME="$T/home" XDG_CONFIG_HOME="$T/config"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
/usr/libexec/at-spi-bus-launcher --launch-immediately &
pids+=("$!")
sleep 1
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$exe" --new-instance --no-sound --no-meter \
  >"$T/brindlet.log" 2>&1 &
pids+=("$!")
xdotool search --sync --onlyvisible --pid "${pids[-1]}" >/dev/null
sleep 1
/usr/bin/python3 "$here/atspi-tree.py" brindlet
