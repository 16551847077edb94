#!/usr/bin/env bash
# Key to sound, underruns and footprint of Brindlet against VMPK, on PulseAudio
# and on PipeWire's pulse server, every configuration in the same run (only the
# ratios between rows are worth comparing: absolute times on shared machines
# move between runs).
#
#   key to sound  XTest press of a mapped key to the first sample above -50 dBFS
#                 on the null sink's monitor (bench/keysound/keysound_probe.cpp),
#                 median and p90
#   underruns     during a six-key chord held KEYSOUND_HOLD_SECONDS: the server's
#                 own log, and the program's own count (`--verbose` line)
#   footprint     exec to window mapped, idle CPU, resident memory, with
#                 FluidR3_GM and TimGM6mb
#
# Each configuration gets its own Xvfb and sound server, so this runs alone or
# under `make bench`:   bash scripts/keysound-bench.sh [build-dir]
# Quick run:  KEYSOUND_PRESSES=10 KEYSOUND_HOLD_SECONDS=10 KEYSOUND_IDLE_SECONDS=3 bash scripts/keysound-bench.sh
# Other knobs: KEYSOUND_SERVERS="pulseaudio pipewire", KEYSOUND_PARALLEL=0 (1: the two
# servers' rows run side by side, faster but each loads the other; 0, the default, one after the other),
# KEYSOUND_FOOTPRINT=1, KEYSOUND_SELFTEST=1, KEYSOUND_ROWS='brindlet-default|vmpk-.*' (the rows to run).
# Exits non-zero only when the harness itself fails, never for a missed goal.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$root/$build"
PRESSES=${KEYSOUND_PRESSES:-30}
HOLD=${KEYSOUND_HOLD_SECONDS:-60}
IDLE=${KEYSOUND_IDLE_SECONDS:-10}
SERVERS=${KEYSOUND_SERVERS:-pulseaudio pipewire}
PARALLEL=${KEYSOUND_PARALLEL:-0}
FOOTPRINT=${KEYSOUND_FOOTPRINT:-1}
SELFTEST=${KEYSOUND_SELFTEST:-1}
TIMGM=/usr/share/sounds/sf2/TimGM6mb.sf2
FLUIDR3=/usr/share/sounds/sf2/FluidR3_GM.sf2
# Same notes on both: Brindlet's map puts C4-A4 on Q W E R T Y; VMPK's default
# map does too once its base octave is 3.
KEY=q
CHORD=(q w e r t y)

T=$(mktemp -d /tmp/keysound-bench.XXXXXX)
cleanup() {
  local f
  for f in "$T"/*/pids; do
    [ -f "$f" ] || continue
    tac "$f" | while read -r p; do kill "$p" 2>/dev/null || true; done
  done
  sleep 0.3
  for f in "$T"/*/pids; do
    [ -f "$f" ] || continue
    while read -r p; do kill -9 "$p" 2>/dev/null || true; done <"$f"
  done
  rm -rf "$T"
}
trap cleanup EXIT
die() { echo "keysound-bench: $*" >&2; exit 1; }

# ---- packages the harness needs beyond the project's own -------------------
missing=()
for p in vmpk pipewire pipewire-pulse wireplumber dbus timgm6mb-soundfont fluid-soundfont-gm \
         xvfb xdotool pulseaudio pulseaudio-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq >/dev/null && bash "$(dirname "$0")/safe-apt-install.sh" "${missing[@]}" >/dev/null \
    || die "cannot install ${missing[*]}"
fi

[ -x "$build/brindlet" ] || die "no $build/brindlet (run make build)"
[ -f "$build/Brindlet.txt" ] || cp "$root/Brindlet.txt" "$build/Brindlet.txt"
probe="$build/bench/keysound/keysound-probe"
src="$root/bench/keysound/keysound_probe.cpp"
if ! cmake --build "$build" --target keysound-probe >/dev/null 2>&1 || [ ! -x "$probe" ]; then
  probe="$T/keysound-probe"
  g++ -O2 -std=c++20 "$src" -o "$probe" -lpulse -lXtst -lX11 -lpthread || die "cannot build keysound-probe"
fi

# ---- private servers ---------------------------------------------------------
# Each run directory S holds pids (stopped in reverse order), env (sourced by
# clients) and the server logs.
start_x() {
  local S=$1 d
  d=$(bash "$root/scripts/start-xvfb.sh" "$S") || return 1
  cat "$S/xvfb.pid" >>"$S/pids"
  echo "export DISPLAY=:$d" >>"$S/env"
}

start_pulseaudio() {
  local S=$1 i
  HOME="$S/home" XDG_RUNTIME_DIR="$S/run" pulseaudio -D --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=null rate=48000" --load=module-native-protocol-unix \
    --log-level=debug --log-target=file:"$S/server.log" 2>"$S/server.err" || { cat "$S/server.err" >&2; return 1; }
  for i in $(seq 100); do [ -s "$S/run/pulse/pid" ] && [ -S "$S/run/pulse/native" ] && break; sleep 0.05; done
  [ -S "$S/run/pulse/native" ] || return 1
  cat "$S/run/pulse/pid" >>"$S/pids"
  echo "export PULSE_SERVER=unix:$S/run/pulse/native" >>"$S/env"
}

# As Debian 12 desktops run it: a session bus, pipewire, wireplumber and
# pipewire-pulse. Its pulse server logs each process cycle a stream runs dry.
start_pipewire() ( # a subshell: the exports below stay in it
  local S=$1 i
  dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$S/dbus" || return 1
  sed -n 2p "$S/dbus" >>"$S/pids"
  export DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$S/run" HOME="$S/home"
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$S/dbus")
  pipewire >"$S/pipewire.log" 2>&1 &
  echo $! >>"$S/pids"
  for i in $(seq 100); do [ -S "$S/run/pipewire-0" ] && break; sleep 0.05; done
  wireplumber >"$S/wireplumber.log" 2>&1 &
  echo $! >>"$S/pids"
  PIPEWIRE_DEBUG="2,mod.protocol-pulse:4" pipewire-pulse >"$S/server.log" 2>&1 &
  echo $! >>"$S/pids"
  for i in $(seq 200); do [ -S "$S/run/pulse/native" ] && break; sleep 0.05; done
  [ -S "$S/run/pulse/native" ] || { tail "$S/server.log" >&2; return 1; }
  export PULSE_SERVER="unix:$S/run/pulse/native"
  pactl load-module module-null-sink sink_name=null rate=48000 >/dev/null || return 1
  pactl set-default-sink null || return 1
  for i in $(seq 100); do pactl list short sources | grep -q null.monitor && break; sleep 0.05; done
  { echo "export PULSE_SERVER=unix:$S/run/pulse/native"
    echo "export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"; } >>"$S/env"
)

start_servers() {
  local S=$1 server=$2
  mkdir -p "$S/home" "$S/run"
  chmod 700 "$S/run"
  : >"$S/pids"
  echo "export HOME=$S/home XDG_RUNTIME_DIR=$S/run QT_QPA_PLATFORM=xcb" >"$S/env"
  start_x "$S" || { echo "Xvfb did not start" >&2; return 1; }
  "start_$server" "$S" || { echo "$server did not start" >&2; return 1; }
}

stop_servers() {
  local S=$1 p
  tac "$S/pids" | while read -r p; do kill "$p" 2>/dev/null || true; done
  sleep 0.3
  while read -r p; do kill -9 "$p" 2>/dev/null || true; done <"$S/pids"
  : >"$S/pids"
}

# ---- programs ----------------------------------------------------------------
# VMPK reads its settings from $HOME/.config; this selects its FluidSynth output
# (drumstick), the SoundFont, the velocity of Brindlet's right hand, and, when
# given, FluidSynth's period size and count.
vmpk_config() {
  local S=$1 sf=$2 period=${3:-} periods=${4:-} d="$1/home/.config/vmpk.sourceforge.net"
  mkdir -p "$d"
  {
    printf '[Connections]\nInEnabled=false\nOutputDriver=FluidSynth\nOutPort=FluidSynth\nThruEnabled=false\n\n'
    printf '[FluidSynth]\nAudioDriver=pulseaudio\nInstrumentsDefinition=%s\nSampleRate=48000\n' "$sf"
    [ -z "$period" ] || printf 'PeriodSize=%s\nPeriods=%s\n' "$period" "$periods"
    printf '\n[Preferences]\nBaseOctave=3\nVelocity=120\n'
  } >"$d/VMPK.conf"
}

# launch S NAME ARGS...: starts the program as a user would; sets pid, map_ms, win.
launch() {
  local S=$1; shift
  local out
  out=$(set +u; . "$S/env"; "$probe" launch "$S/program.log" -- "$@") || true
  pid=$(awk '{print $2}' <<<"$out")
  map_ms=$(awk '{print $4}' <<<"$out")
  win=$(awk '{print $6}' <<<"$out")
  [ -n "$pid" ] && echo "$pid" >>"$S/pids"
  [ "$map_ms" != nan ] && [ -n "$map_ms" ]
}

# The program's playback stream: its media name, while it plays (an idle
# program may have no stream at all).
stream_name() {
  local S=$1 i name=""
  for i in $(seq 50); do
    name=$( (set +u; . "$S/env"; pactl list sink-inputs 2>/dev/null) |
      awk -v pid="$pid" 'function done() { if (p == pid && m != "") { print m; exit } }
                         /^Sink Input/ { done(); m = ""; p = "" }
                         /media.name = / { sub(/.*media.name = "/, ""); sub(/"$/, ""); m = $0 }
                         /application.process.id = / { gsub(/[^0-9]/, ""); p = $0 }
                         END { done() }')
    [ -n "$name" ] && break
    sleep 0.1
  done
  echo "$name"
}

# Underrun events of stream NAME in bytes FROM..TO of the server log.
server_underruns() {
  local S=$1 server=$2 name=$3 from=$4 to=$5
  [ -n "$name" ] || { echo n/a; return; }
  if [ "$server" = pulseaudio ]; then
    tail -c +"$((from + 1))" "$S/server.log" | head -c "$((to - from))" |
      grep -F -c "nderrun of '$name'" || true
  else
    # One log line per dry process cycle: lines closer than 50 ms are one event.
    tail -c +"$((from + 1))" "$S/server.log" | head -c "$((to - from))" | grep -F "[$name] underrun" |
      sed -n 's/^\[[A-Z]\]\[\([0-9.]*\)\].*/\1/p' |
      awk 'BEGIN{n=0; last=-1} {if (last < 0 || $1 - last > 0.05) n++; last=$1} END{print n}'
  fi
}

run_config() { # server row kind args...
  local server=$1 row=$2 kind=$3; shift 3
  local S="$T/$server-$row" sf=$TIMGM cmd name from to
  mkdir -p "$S"
  start_servers "$S" "$server" || { echo "fail" >"$S/result"; return 1; }
  if [ "$kind" = vmpk ]; then vmpk_config "$S" "$sf" "$@"; cmd=vmpk; else cmd="$build/brindlet --verbose --soundfont $sf $*"; fi
  # shellcheck disable=SC2086
  if ! launch "$S" $cmd; then
    echo "row=$row ok=0 why=no-window" >"$S/result"; stop_servers "$S"; return 0
  fi
  if [ "$kind" = vmpk ]; then
    (set +u; . "$S/env"; xdotool windowfocus "$win") || true
  fi
  sleep 1
  (set +u; . "$S/env"; "$probe" presses "$KEY" --count "$PRESSES") >"$S/presses.txt" 2>&1 || true
  (set +u; . "$S/env"; [ "$kind" != vmpk ] || xdotool windowfocus "$win") || true
  from=$(stat -c %s "$S/server.log")
  (set +u; . "$S/env"; "$probe" chord "$HOLD" "${CHORD[@]}") &
  local chord=$!
  sleep 0.5
  name=$(stream_name "$S")
  wait "$chord" || true
  sleep 0.5
  to=$(stat -c %s "$S/server.log")
  local srv all prog
  srv=$(server_underruns "$S" "$server" "$name" "$from" "$to")
  all=$(server_underruns "$S" "$server" "$name" 0 "$to")
  prog=$(grep -a -o 'brindlet: audio: .*underruns [0-9]*' "$S/program.log" | tail -1 | sed 's/.*underruns //' || true)
  [ -n "$prog" ] || prog=n/a
  set -- $(grep '^RESULT' "$S/presses.txt" || echo "RESULT median nan p90 nan")
  echo "row=$row ok=1 median=$3 p90=$5 srv=$srv srvall=$all prog=$prog stream='$name' map=$map_ms" >"$S/result"
  grep '^timing:' "$S/presses.txt" >"$S/timing" || true
  stop_servers "$S"
}

# Rows: name, program, arguments (for VMPK: period size and count).
ROWS=(
  "brindlet-default|brindlet|"
  "brindlet-latency-3|brindlet|--latency 3"
  "brindlet-latency-5|brindlet|--latency 5"
  "brindlet-latency-10|brindlet|--latency 10"
  "brindlet-latency-20|brindlet|--latency 20"
  "vmpk-default|vmpk|"
  "vmpk-256x4|vmpk|256 4"
)
# KEYSOUND_ROWS, a regular expression, keeps only the rows it matches (all by default).
if [ -n "${KEYSOUND_ROWS:-}" ]; then
  kept=()
  for r in "${ROWS[@]}"; do [[ ${r%%|*} =~ ^($KEYSOUND_ROWS)$ ]] && kept+=("$r"); done
  ROWS=("${kept[@]}")
fi

run_server() {
  local server=$1 r row kind args
  # Harness check first: clicks of our own stream against the recorder.
  if [ "$SELFTEST" = 1 ]; then
    local S="$T/$server-selftest"
    mkdir -p "$S"
    start_servers "$S" "$server" || return 1
    (set +u; . "$S/env"; "$probe" selftest --count 20) >"$S/selftest.txt" 2>&1 || true
    stop_servers "$S"
  fi
  for r in "${ROWS[@]}"; do
    IFS='|' read -r row kind args <<<"$r"
    # shellcheck disable=SC2086
    run_config "$server" "$row" "$kind" $args || return 1
  done
}

field() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" "$1" 2>/dev/null | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a+0==a && b+0==b && b>0) printf "%.2f", a/b; else printf "-" }'; }

report_server() {
  local server=$1 r row vd vq bm bp bs
  echo
  echo "== key to sound and underruns on $server (XTest press to first sample above -50 dBFS; $PRESSES presses;" \
    "underruns during a six-key chord held ${HOLD} s)"
  [ -f "$T/$server-selftest/selftest.txt" ] && sed 's/^/   harness /' "$T/$server-selftest/selftest.txt" | grep -v RESULT
  vd="$T/$server-vmpk-default/result"
  vq="$T/$server-vmpk-256x4/result"
  printf '%-20s %8s %8s %6s %6s %6s %8s %8s %8s %8s\n' configuration "median" "p90" "xrun" "xrun" "xrun" \
    "median/" "median/" "p90/" "p90/"
  printf '%-20s %8s %8s %6s %6s %6s %8s %8s %8s %8s\n' "" "ms" "ms" "srv" "srv" "prog" "VMPKdef" "VMPK256" \
    "VMPKdef" "VMPK256"
  printf '%-20s %8s %8s %6s %6s %6s\n' "" "" "" "hold" "all" "all"
  for r in "${ROWS[@]}"; do
    IFS='|' read -r row _ _ <<<"$r"
    local f="$T/$server-$row/result"
    if [ "$(field "$f" ok)" != 1 ]; then printf '%-20s  failed: %s\n' "$row" "$(field "$f" why)"; continue; fi
    printf '%-20s %8s %8s %6s %6s %6s %8s %8s %8s %8s\n' "$row" "$(field "$f" median)" "$(field "$f" p90)" \
      "$(field "$f" srv)" "$(field "$f" srvall)" "$(field "$f" prog)" \
      "$(ratio "$(field "$f" median)" "$(field "$vd" median)")" "$(ratio "$(field "$f" median)" "$(field "$vq" median)")" \
      "$(ratio "$(field "$f" p90)" "$(field "$vd" p90)")" "$(ratio "$(field "$f" p90)" "$(field "$vq" p90)")"
  done
  for r in "${ROWS[@]}"; do
    IFS='|' read -r row _ _ <<<"$r"
    [ -f "$T/$server-$row/timing" ] && printf '   %-18s %s  stream "%s"\n' "$row" "$(cut -c9- "$T/$server-$row/timing")" \
      "$(sed -n "s/.*stream='\([^']*\)'.*/\1/p" "$T/$server-$row/result")"
  done
  local bd="$T/$server-brindlet-default/result"
  bm=$(field "$bd" median); bp=$(field "$bd" p90); bs=$(field "$bd" srv)
  echo "   goals at brindlet-default:"
  if [ "$server" = pipewire ]; then
    printf '     median <= 1/6 of VMPK default (%s): %s; median below VMPK 256x4 (%s): %s\n' \
      "$(awk -v v="$(field "$vd" median)" 'BEGIN{ if (v+0==v) printf "%.2f ms", v/6; else print "-" }')" \
      "$(awk -v a="$bm" -v v="$(field "$vd" median)" 'BEGIN{ if (a+0==a && v+0==v) print (a<=v/6?"met":"MISSED"); else print "-" }')" \
      "$(field "$vq" median)" \
      "$(awk -v a="$bm" -v v="$(field "$vq" median)" 'BEGIN{ if (a+0==a && v+0==v) print (a<v?"met":"MISSED"); else print "-" }')"
  else
    printf '     median <= 10 ms: %s; p90 <= 12 ms: %s; median below VMPK 256x4 (%s ms): %s\n' \
      "$(awk -v a="$bm" 'BEGIN{ if (a+0==a) print (a<=10?"met":"MISSED"); else print "-" }')" \
      "$(awk -v a="$bp" 'BEGIN{ if (a+0==a) print (a<=12?"met":"MISSED"); else print "-" }')" \
      "$(field "$vq" median)" \
      "$(awk -v a="$bm" -v v="$(field "$vq" median)" 'BEGIN{ if (a+0==a && v+0==v) print (a<v?"met":"MISSED"); else print "-" }')"
  fi
  printf '     underruns (server, hold) no more than VMPK 256x4 (%s): %s\n' "$(field "$vq" srv)" \
    "$(awk -v a="$bs" -v v="$(field "$vq" srv)" 'BEGIN{ if (a+0==a && v+0==v) print (a<=v?"met":"MISSED"); else print "-" }')"
}

# ---- footprint -----------------------------------------------------------------
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_of() { awk '/^VmRSS/{printf "%.1f", $2/1024}' "/proc/$1/status" 2>/dev/null || echo nan; }

footprint_row() { # kind sf-name sf-file
  local kind=$1 sfn=$2 sf=$3 S="$T/footprint-$1-$2" cmd t0 t1 w0 w1 rss0 rss1 cpu
  mkdir -p "$S"
  start_servers "$S" pulseaudio || return 1
  if [ "$kind" = vmpk ]; then vmpk_config "$S" "$sf"; cmd=vmpk; else cmd="$build/brindlet --soundfont $sf"; fi
  # shellcheck disable=SC2086
  if ! launch "$S" $cmd; then printf '%-10s %-10s  no window\n' "$kind" "$sfn"; stop_servers "$S"; return 0; fi
  sleep 1
  rss0=$(rss_of "$pid")
  t0=$(ticks_of "$pid"); w0=$(date +%s.%N)
  sleep "$IDLE"
  t1=$(ticks_of "$pid"); w1=$(date +%s.%N)
  rss1=$(rss_of "$pid")
  cpu=$(awk -v a="$t0" -v b="$t1" -v w0="$w0" -v w1="$w1" -v hz="$(getconf CLK_TCK)" \
    'BEGIN{printf "%.2f", 100 * (b - a) / hz / (w1 - w0)}')
  echo "kind=$kind sf=$sfn map=$map_ms cpu=$cpu rss0=$rss0 rss1=$rss1" >"$S/result"
  stop_servers "$S"
}

report_footprint() {
  echo
  echo "== footprint on pulseaudio (exec to first normal window's MapNotify on the root, stamped by keysound-probe," \
    "well under 1 ms; CPU = utime+stime over ${IDLE} s idle, % of one core, resolution $(awk -v i="$IDLE" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.2f", 100/hz/i}') %;" \
    "VmRSS 1 s after the window and after the idle time)"
  printf '%-10s %-10s %10s %8s %10s %10s\n' program soundfont "map ms" "cpu %" "rss MB" "rss MB"
  printf '%-10s %-10s %10s %8s %10s %10s\n' "" "" "" "" "start" "idle"
  local k s f
  for k in brindlet vmpk; do
    for s in FluidR3_GM TimGM6mb; do
      f="$T/footprint-$k-$s/result"
      [ -f "$f" ] || continue
      printf '%-10s %-10s %10s %8s %10s %10s\n' "$k" "$s" "$(field "$f" map)" "$(field "$f" cpu)" \
        "$(field "$f" rss0)" "$(field "$f" rss1)"
    done
  done
  local bmap vmap
  for s in FluidR3_GM TimGM6mb; do
    bmap=$(field "$T/footprint-brindlet-$s/result" map); vmap=$(field "$T/footprint-vmpk-$s/result" map)
    printf '   goal: window mapped no later than VMPK (%s, %s vs %s ms): %s\n' "$s" "$bmap" "$vmap" \
      "$(awk -v a="$bmap" -v b="$vmap" 'BEGIN{ if (a+0==a && b+0==b) print (a<=b?"met":"MISSED"); else print "-" }')"
  done
  printf '   goal: idle CPU <= 0.5 %% (%s): %s; resident <= 100 MB with FluidR3_GM (%s MB): %s\n' \
    "$(field "$T/footprint-brindlet-FluidR3_GM/result" cpu)" \
    "$(awk -v a="$(field "$T/footprint-brindlet-FluidR3_GM/result" cpu)" 'BEGIN{ if (a+0==a) print (a<=0.5?"met":"MISSED"); else print "-" }')" \
    "$(field "$T/footprint-brindlet-FluidR3_GM/result" rss1)" \
    "$(awk -v a="$(field "$T/footprint-brindlet-FluidR3_GM/result" rss1)" 'BEGIN{ if (a+0==a) print (a<=100?"met":"MISSED"); else print "-" }')"
}

# ---- the run -----------------------------------------------------------------------
echo "keysound-bench: presses $PRESSES, chord ${HOLD} s, idle ${IDLE} s, servers: $SERVERS (parallel=$PARALLEL)"
echo "VMPK plays through its drumstick FluidSynth output (pulseaudio driver, 48 kHz); both programs use TimGM6mb for the rows."
status=0
pids=()
for server in $SERVERS; do
  if [ "$PARALLEL" = 1 ]; then
    (set +e; run_server "$server") >"$T/$server.out" 2>&1 &
    pids+=($!)
  else
    (set +e; run_server "$server") >"$T/$server.out" 2>&1 || status=1
  fi
done
for p in "${pids[@]+"${pids[@]}"}"; do wait "$p" || status=1; done
[ "$status" = 0 ] || { cat "$T"/*.out >&2; die "a server did not start"; }
if [ "$FOOTPRINT" = 1 ]; then
  for k in brindlet vmpk; do
    (set +e; footprint_row "$k" FluidR3_GM "$FLUIDR3") || die "the footprint servers did not start"
    (set +e; footprint_row "$k" TimGM6mb "$TIMGM") || die "the footprint servers did not start"
  done
fi
for server in $SERVERS; do report_server "$server"; done
[ "$FOOTPRINT" = 1 ] && report_footprint
echo
echo "xrun columns: srv hold = the server's underrun events for the program's stream during the chord" \
  "(PulseAudio: \"Implicit underrun of\" lines; PipeWire: pipewire-pulse's per-cycle underrun lines, runs under 50 ms apart" \
  "counted once); srv all = the same since the program started; prog = the last --verbose line's count (n/a: none printed)."
exit 0
