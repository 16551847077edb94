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
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -d "$T/pw" ]; then bash "$here/pipewire-session.sh" stop "$T/pw" || true; fi
  if [ -S "$T/run/pulse/native" ]; then
    PULSE_SERVER="unix:$T/run/pulse/native" pactl exit 2>/dev/null || true
  fi
  pkill -f "pulseaudio.*$T" 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to fd 3, so runs
# started at the same moment (several test programs, several work trees) never
# share one. -noreset: Xvfb otherwise forgets the lock-key state when its last
# client leaves.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$T/display" >"$T/xvfb.log" 2>&1 &
xvfb_pid=$!
d=""
for _ in $(seq 1 200); do
  d=$(head -n1 "$T/display" 2>/dev/null || true)
  [ -n "$d" ] && [ -e "/tmp/.X11-unix/X$d" ] && break
  sleep 0.05
done
[ -n "$d" ] && [ -e "/tmp/.X11-unix/X$d" ] || { echo "Xvfb did not start:"; cat "$T/xvfb.log"; exit 1; }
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
