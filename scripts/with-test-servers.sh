#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb) and a private PulseAudio daemon
# whose only sink is a null sink, so tests can drive real X11 input and record
# what the synthesizer plays. Both are stopped when the command ends.
#
#   with-test-servers.sh [--pipewire] COMMAND ARGS...
#
# --pipewire: a private PipeWire session instead (pipewire, wireplumber and
# pipewire-pulse on a session bus of their own, scripts/pipewire-session.sh),
# with the same null sink; BRINDLET_SOUND_SERVER says which one runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
server=pulseaudio
if [ "${1:-}" = --pipewire ]; then
  server=pipewire
  shift
fi

T=$(mktemp -d /tmp/brindlet-servers.XXXXXX)
# Each server is stopped by the pid it wrote, never by its name: other runs'
# servers live beside ours. A pid file left by a killed server may name a pid
# reused since: only a process of the expected program is stopped. The pid is
# waited for, so nothing of ours outlives the script.
stop_pid_file() {
  local f=$1 program=$2 pid i
  [ -s "$f" ] || return 0
  pid=$(cat "$f")
  [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = "$program" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for i in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
}
cleanup() {
  stop_pid_file "$T/xvfb.pid" Xvfb
  if [ -d "$T/pw" ]; then bash "$here/pipewire-session.sh" stop "$T/pw" || true; fi
  # A test may have killed the daemon and started another: the pid file names the last.
  stop_pid_file "$T/run/pulse/pid" pulseaudio
  rm -rf "$T"
}
trap cleanup EXIT

d=$(bash "$here/start-xvfb.sh" "$T") || exit 1
export DISPLAY=":$d"

mkdir -p "$T/home" "$T/run"
chmod 700 "$T/run"
export BRINDLET_SOUND_SERVER=$server
if [ "$server" = pipewire ]; then
  # Tests that kill the daemon start the session again with the same script.
  printf '#!/usr/bin/env bash\nexec bash "%s/pipewire-session.sh" start "%s/pw"\n' "$here" "$T" >"$T/start-pipewire.sh"
  chmod +x "$T/start-pipewire.sh"
  if bash "$T/start-pipewire.sh"; then
    # shellcheck disable=SC1091
    . "$T/pw/env"
    export BRINDLET_TEST_SINK=null
    export BRINDLET_PIPEWIRE_START="$T/start-pipewire.sh"
    export BRINDLET_PIPEWIRE_PID_FILE="$T/pw/pipewire.pid"
  else
    echo "warning: PipeWire did not start; sound tests will fail" >&2
  fi
  export XDG_RUNTIME_DIR="$T/run"
  export HOME="$T/home"
  "$@"
  exit $?
fi
export BRINDLET_PULSE_HOME="$T/home"
# Starts the daemon; tests that kill it start it again with the same script,
# on the same socket (BRINDLET_PULSE_START).
cat >"$T/start-pulse.sh" <<EOS
#!/usr/bin/env bash
HOME="$T/home" XDG_RUNTIME_DIR="$T/run" exec pulseaudio -D --exit-idle-time=-1 -n \\
  --load="module-null-sink sink_name=null rate=48000" \\
  --load=module-native-protocol-unix --log-target=file:"$T/pulse.log" 2>>"$T/pulse.err"
EOS
chmod +x "$T/start-pulse.sh"
if bash "$T/start-pulse.sh"; then
  for _ in $(seq 1 100); do
    [ -S "$T/run/pulse/native" ] && break
    sleep 0.05
  done
  export PULSE_SERVER="unix:$T/run/pulse/native"
  export BRINDLET_TEST_SINK=null
  export BRINDLET_PULSE_START="$T/start-pulse.sh"
  export BRINDLET_PULSE_PID_FILE="$T/run/pulse/pid"
else
  echo "warning: PulseAudio did not start; sound tests will fail" >&2
  cat "$T/pulse.err" >&2 || true
fi

# Qt's own settings and caches stay out of the user's home.
export XDG_RUNTIME_DIR="$T/run"
export HOME="$T/home"
"$@"
