#!/usr/bin/env bash
# A private PipeWire session as Debian 12 desktops run it, for tests and
# benchmarks: a session bus, pipewire, wireplumber and pipewire-pulse, all with
# their own XDG_RUNTIME_DIR and HOME under DIR, and a null sink (sink "null",
# its monitor "null.monitor") as the default sink.
#
#   pipewire-session.sh start DIR   start (again): the bus is kept when it runs;
#                                   DIR/env holds the exports clients need,
#                                   DIR/pipewire.pid the daemon's pid
#   pipewire-session.sh stop DIR    stop everything started in DIR
#
# Extra environment for pipewire-pulse: PIPEWIRE_PULSE_DEBUG (a PIPEWIRE_DEBUG
# value), with its log in DIR/pipewire-pulse.log.
set -euo pipefail

cmd=${1:-}
D=${2:-}
[ -n "$cmd" ] && [ -n "$D" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
mkdir -p "$D/home" "$D/run"
chmod 700 "$D/run"
touch "$D/pids"

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

stop() {
  local p
  tac "$D/pids" | while read -r p; do kill "$p" 2>/dev/null || true; done
  for _ in $(seq 20); do
    local any=0
    while read -r p; do alive "$p" && any=1; done <"$D/pids"
    [ "$any" = 0 ] && break
    sleep 0.05
  done
  while read -r p; do kill -9 "$p" 2>/dev/null || true; done <"$D/pids"
  : >"$D/pids"
  rm -f "$D/dbus"
}

start() {
  export XDG_RUNTIME_DIR="$D/run" HOME="$D/home"
  unset PULSE_SERVER
  # What an earlier start left (a daemon killed by a test) is stopped first;
  # the bus stays.
  local bus_pid="" p
  [ -s "$D/dbus" ] && bus_pid=$(sed -n 2p "$D/dbus")
  if ! alive "$bus_pid"; then
    dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$D/dbus"
    bus_pid=$(sed -n 2p "$D/dbus")
  fi
  while read -r p; do [ "$p" = "$bus_pid" ] || kill -9 "$p" 2>/dev/null || true; done <"$D/pids"
  echo "$bus_pid" >"$D/pids"
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$D/dbus")
  export DBUS_SESSION_BUS_ADDRESS
  rm -f "$D/run/pipewire-0" "$D/run/pipewire-0.lock" "$D/run/pulse/native"

  pipewire >"$D/pipewire.log" 2>&1 &
  echo $! >>"$D/pids"
  echo $! >"$D/pipewire.pid"
  for _ in $(seq 200); do [ -S "$D/run/pipewire-0" ] && break; sleep 0.025; done
  [ -S "$D/run/pipewire-0" ] || { tail "$D/pipewire.log" >&2; return 1; }
  wireplumber >"$D/wireplumber.log" 2>&1 &
  echo $! >>"$D/pids"
  PIPEWIRE_DEBUG="${PIPEWIRE_PULSE_DEBUG:-2}" pipewire-pulse >"$D/pipewire-pulse.log" 2>&1 &
  echo $! >>"$D/pids"
  for _ in $(seq 200); do [ -S "$D/run/pulse/native" ] && break; sleep 0.025; done
  [ -S "$D/run/pulse/native" ] || { tail "$D/pipewire-pulse.log" >&2; return 1; }
  export PULSE_SERVER="unix:$D/run/pulse/native"
  local ok=0
  for _ in $(seq 100); do
    pactl load-module module-null-sink sink_name=null rate=48000 >/dev/null 2>&1 && { ok=1; break; }
    sleep 0.05
  done
  [ "$ok" = 1 ] || { echo "pipewire-session: no null sink" >&2; return 1; }
  for _ in $(seq 100); do pactl list short sources 2>/dev/null | grep -q null.monitor && break; sleep 0.05; done
  pactl set-default-sink null
  {
    echo "export XDG_RUNTIME_DIR='$D/run'"
    echo "export PULSE_SERVER='unix:$D/run/pulse/native'"
    echo "export PIPEWIRE_REMOTE='$D/run/pipewire-0'"
    echo "export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
  } >"$D/env"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
