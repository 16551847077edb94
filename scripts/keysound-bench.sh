#!/usr/bin/env bash
# Key to sound, underruns and footprint of Brindlet against VMPK, on PulseAudio
# and on PipeWire's pulse server, every configuration in the same run (only the
# ratios between rows are worth comparing: absolute times on shared machines
# move between runs).
#
#   key to sound  XTest press of a mapped key to the first sample above -50 dBFS
#                 on the null sink's monitor (bench/keysound/keysound_probe.cpp),
#                 median and p90
#   underruns     during a six-key chord held KEYSOUND_HOLD_SECONDS right from the
#                 program's start (the first notes too): the server's own log, on
#                 PipeWire also each output node's xruns from the daemon's profiler
#                 (bench/keysound/keysound_xruns.cpp, pw-top's ERR count), and the
#                 program's own count (`--verbose` line)
#   footprint     exec to window mapped, idle CPU, resident memory, with
#                 FluidR3_GM and TimGM6mb
#
# Each configuration gets its own Xvfb and sound server, so this runs alone or
# under `make bench-keysound`:   bash scripts/keysound-bench.sh [build-dir]
# Quick run:  KEYSOUND_PRESSES=10 KEYSOUND_HOLD_SECONDS=10 KEYSOUND_IDLE_SECONDS=3 bash scripts/keysound-bench.sh
# Other knobs: KEYSOUND_SERVERS="pulseaudio pipewire", KEYSOUND_PARALLEL=0 (1: the two
# servers' rows run side by side, faster but each loads the other; 0, the default, one after the other),
# KEYSOUND_FOOTPRINT=1, KEYSOUND_SELFTEST=1, KEYSOUND_ROWS='brindlet-default|vmpk-.*' (the rows to run),
# KEYSOUND_KEEP=DIR (keep every row's files there), KEYSOUND_WARMUP=8 (unmeasured presses before the
# measured ones, after the chord).
# Exits non-zero only when the harness itself fails, never for a missed goal.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$root/$build"
PRESSES=${KEYSOUND_PRESSES:-30}
WARMUP=${KEYSOUND_WARMUP:-8}
HOLD=${KEYSOUND_HOLD_SECONDS:-60}
# Brindlet's adaptive rows: a first start that holds the chord this long, so the
# measured start begins where that one settled, as every start after a user's first does.
SETTLE=${KEYSOUND_SETTLE_SECONDS:-60}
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
  # KEYSOUND_KEEP=DIR keeps every row's files (presses, logs, results) there.
  if [ -n "${KEYSOUND_KEEP:-}" ]; then mkdir -p "$KEYSOUND_KEEP" && cp -a "$T"/. "$KEYSOUND_KEEP"/ 2>/dev/null || true; fi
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
xruns="$build/bench/keysound/keysound-xruns"
if ! cmake --build "$build" --target keysound-xruns >/dev/null 2>&1 || [ ! -x "$xruns" ]; then
  xruns="$T/keysound-xruns"
  # shellcheck disable=SC2046
  g++ -O2 -std=c++20 "$root/bench/keysound/keysound_xruns.cpp" -o "$xruns" $(pkg-config --cflags --libs libpipewire-0.3) ||
    die "cannot build keysound-xruns"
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
# pipewire-pulse (scripts/pipewire-session.sh, as the tests run it). Its pulse
# server logs each process cycle a stream runs dry.
start_pipewire() {
  local S=$1
  PIPEWIRE_PULSE_DEBUG="2,mod.protocol-pulse:4" bash "$root/scripts/pipewire-session.sh" start "$S/pw" \
    >"$S/server.err" 2>&1 || { cat "$S/server.err" >&2; cat "$S/pw/pids" >>"$S/pids"; return 1; }
  cat "$S/pw/pids" >>"$S/pids"
  ln -sf "$S/pw/pipewire-pulse.log" "$S/server.log"
  cat "$S/pw/env" >>"$S/env"
}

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

# The PipeWire profiler's xruns of the output nodes (Stream/Output/Audio: the
# program's only one) in keysound-xruns' report FILE.
node_xruns() {
  [ -s "$1" ] || { echo n/a; return; }
  awk '/^NODE / && / class=Stream\/Output\/Audio / { for (i = 1; i <= NF; i++) if ($i ~ /^errors=/) { sub(/errors=/, "", $i); n += $i; any = 1 } }
       END { if (any) print n; else print "n/a" }' "$1"
}

# The program's own count (the last --verbose line) in the first BYTES of its log.
program_count() {
  local S=$1 bytes=$2 v
  v=$(head -c "$bytes" "$S/program.log" 2>/dev/null | grep -a -o -E 'brindlet: audio: .*(underruns|xruns) [0-9]+' | tail -1 |
    sed -E 's/.*(underruns|xruns) //' || true)
  echo "${v:-n/a}"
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
  local S="$T/$server-$row" sf=$TIMGM cmd name from hold to xr=""
  mkdir -p "$S"
  start_servers "$S" "$server" || { echo "fail" >"$S/result"; return 1; }
  if [ "$kind" = vmpk ]; then vmpk_config "$S" "$sf" "$@"; cmd=vmpk; else cmd="$build/brindlet --verbose --soundfont $sf $*"; fi
  local first=n/a kept=none
  if [ "$kind" = brindlet ] && [[ " $* " != *" --latency "* ]] && [ "$SETTLE" -gt 0 ]; then
    # shellcheck disable=SC2086
    if launch "$S" $cmd; then
      sleep 0.5
      (set +u; . "$S/env"; "$probe" chord "$SETTLE" "${CHORD[@]}") || true
      sleep 1.5 # the settings are written a moment after the target settles
      kill "$pid" 2>/dev/null || true
      sleep 0.5
      first=$(program_count "$S" "$(stat -c %s "$S/program.log")")
      mv "$S/program.log" "$S/first-start.log"
      kept=$(sed -n 's/^pulseaudio[^=]*=\([0-9.]*\)$/\1/p; s/^pipewire[^=]*=\([0-9.]*\)$/\1/p' \
        "$S/home/.config/brindlet/brindlet.conf" 2>/dev/null | head -1)
      [ -n "$kept" ] || kept=none
    fi
  fi
  from=$(stat -L -c %s "$S/server.log")
  if [ "$server" = pipewire ]; then
    (set +u; . "$S/env"; exec "$xruns") >"$S/xruns.txt" 2>&1 &
    xr=$!
    echo "$xr" >>"$S/pids"
    for _ in $(seq 100); do grep -q READY "$S/xruns.txt" && break; sleep 0.02; done
  fi
  # shellcheck disable=SC2086
  if ! launch "$S" $cmd; then
    echo "row=$row ok=0 why=no-window" >"$S/result"; stop_servers "$S"; return 0
  fi
  if [ "$kind" = vmpk ]; then
    (set +u; . "$S/env"; xdotool windowfocus "$win") || true
  fi
  # The chord from the start: the first notes' clicks count. A moment for the
  # SoundFont (TimGM6mb loads in about 30 ms), or the held notes stay silent.
  sleep 0.5
  (set +u; . "$S/env"; "$probe" chord "$HOLD" "${CHORD[@]}") &
  local chord=$!
  sleep 0.5
  name=$(stream_name "$S")
  wait "$chord" || true
  sleep 0.5
  hold=$(stat -L -c %s "$S/server.log")
  local prog_hold pwx=n/a
  prog_hold=$(program_count "$S" "$(stat -c %s "$S/program.log")")
  if [ -n "$xr" ]; then
    kill -INT "$xr" 2>/dev/null || true
    wait "$xr" 2>/dev/null || true
    pwx=$(node_xruns "$S/xruns.txt")
  fi
  sleep 0.5
  (set +u; . "$S/env"; [ "$kind" != vmpk ] || xdotool windowfocus "$win") || true
  # Unmeasured presses first: for some seconds after the graph's quantum changes (a node
  # that wakes from its rest and asks for a shorter one), the recorder's own timing strays
  # by tens of milliseconds both ways, and a fresh recorder settles on a steady graph.
  [ "$WARMUP" -gt 0 ] && { (set +u; . "$S/env"; "$probe" presses "$KEY" --count "$WARMUP") >"$S/warmup.txt" 2>&1 || true; }
  (set +u; . "$S/env"; "$probe" presses "$KEY" --count "$PRESSES") >"$S/presses.txt" 2>&1 || true
  to=$(stat -L -c %s "$S/server.log")
  local srv all prog
  srv=$(server_underruns "$S" "$server" "$name" "$from" "$hold")
  all=$(server_underruns "$S" "$server" "$name" "$from" "$to")
  prog=$(program_count "$S" "$(stat -c %s "$S/program.log")")
  set -- $(grep '^RESULT' "$S/presses.txt" || echo "RESULT median nan p90 nan")
  echo "row=$row ok=1 median=$3 p90=$5 srv=$srv srvall=$all pwx=$pwx proghold=$prog_hold prog=$prog stream='$name' map=$map_ms first=$first kept=$kept" >"$S/result"
  grep '^timing:' "$S/presses.txt" >"$S/timing" || true
  stop_servers "$S"
}

# Rows: name, program, arguments (for VMPK: period size and count).
ROWS=(
  "brindlet-default|brindlet|"
  "brindlet-pulse|brindlet|--audio-driver pulseaudio"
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
    # Without a PipeWire daemon the default is our pulse stream already.
    [ "$server" = pulseaudio ] && [ "$row" = brindlet-pulse ] && continue
    # shellcheck disable=SC2086
    run_config "$server" "$row" "$kind" $args || return 1
  done
}

field() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" "$1" 2>/dev/null | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a+0==a && b+0==b && b>0) printf "%.2f", a/b; else printf "-" }'; }

# goal TEXT A OP B: "met" or "MISSED" for a OP b (numbers), "-" when either is missing.
goal() {
  printf '%s (%s %s %s): %s' "$1" "$2" "$3" "$4" \
    "$(awk -v a="$2" -v b="$4" -v op="$3" 'BEGIN{ if (a+0!=a || b+0!=b) { print "-"; exit }
       ok = (op == "<=") ? a <= b : a < b; print (ok ? "met" : "MISSED") }')"
}
times() { awk -v a="$1" -v k="$2" 'BEGIN{ if (a+0==a) printf "%.2f", a*k; else print "-" }'; }

report_server() {
  local server=$1 r row vd vq bd pd
  echo
  echo "== key to sound and underruns on $server (XTest press to first sample above -50 dBFS; $PRESSES presses;" \
    "underruns during a six-key chord held ${HOLD} s from the program's start)"
  [ -f "$T/$server-selftest/selftest.txt" ] && sed 's/^/   harness /' "$T/$server-selftest/selftest.txt" | grep -v RESULT
  vd="$T/$server-vmpk-default/result"
  vq="$T/$server-vmpk-256x4/result"
  printf '%-20s %8s %8s %6s %6s %6s %6s %6s %8s %8s %8s %8s\n' configuration "median" "p90" "xrun" "xrun" "xrun" "xrun" \
    "xrun" "median/" "median/" "p90/" "p90/"
  printf '%-20s %8s %8s %6s %6s %6s %6s %6s %8s %8s %8s %8s\n' "" "ms" "ms" "srv" "srv" "pw" "prog" "prog" "VMPKdef" \
    "VMPK256" "VMPKdef" "VMPK256"
  printf '%-20s %8s %8s %6s %6s %6s %6s %6s\n' "" "" "" "start" "all" "start" "start" "all"
  for r in "${ROWS[@]}"; do
    IFS='|' read -r row _ _ <<<"$r"
    local f="$T/$server-$row/result"
    [ -f "$f" ] || continue
    if [ "$(field "$f" ok)" != 1 ]; then printf '%-20s  failed: %s\n' "$row" "$(field "$f" why)"; continue; fi
    printf '%-20s %8s %8s %6s %6s %6s %6s %6s %8s %8s %8s %8s\n' "$row" "$(field "$f" median)" "$(field "$f" p90)" \
      "$(field "$f" srv)" "$(field "$f" srvall)" "$(field "$f" pwx)" "$(field "$f" proghold)" "$(field "$f" prog)" \
      "$(ratio "$(field "$f" median)" "$(field "$vd" median)")" "$(ratio "$(field "$f" median)" "$(field "$vq" median)")" \
      "$(ratio "$(field "$f" p90)" "$(field "$vd" p90)")" "$(ratio "$(field "$f" p90)" "$(field "$vq" p90)")"
  done
  for r in "${ROWS[@]}"; do
    IFS='|' read -r row _ _ <<<"$r"
    [ -f "$T/$server-$row/timing" ] && printf '   %-18s %s  stream "%s"\n' "$row" "$(cut -c9- "$T/$server-$row/timing")" \
      "$(sed -n "s/.*stream='\([^']*\)'.*/\1/p" "$T/$server-$row/result")"
  done
  for r in "${ROWS[@]}"; do
    IFS='|' read -r row _ _ <<<"$r"
    local f="$T/$server-$row/result"
    [ "$(field "$f" first)" != n/a ] && [ -n "$(field "$f" first)" ] &&
      printf '   %-18s first start (%s s chord, fresh settings): %s underruns, kept target %s ms; the row is the start after it\n' \
        "$row" "$SETTLE" "$(field "$f" first)" "$(field "$f" kept)"
  done
  bd="$T/$server-brindlet-default/result"
  local bm bp
  bm=$(field "$bd" median); bp=$(field "$bd" p90)
  if [ "$server" = pipewire ]; then
    echo "   goals at brindlet-default (our PipeWire node):"
    echo "     $(goal "median <= 0.25 x VMPK 256x4" "$bm" "<=" "$(times "$(field "$vq" median)" 0.25)");" \
      "$(goal "median <= 0.1 x VMPK default" "$bm" "<=" "$(times "$(field "$vd" median)" 0.1)")"
    echo "     $(goal "p90 <= 1.5 x our median" "$bp" "<=" "$(times "$bm" 1.5)")"
    echo "     $(goal "xruns from start (PipeWire profiler) <= VMPK 256x4's underruns (its pulse server's log)" \
      "$(field "$bd" pwx)" "<=" "$(field "$vq" srv)")" \
      "(VMPK 256x4's node by the profiler: $(field "$vq" pwx))"
    pd="$T/$server-brindlet-pulse/result"
    [ -f "$pd" ] && echo "     our pulse stream beside it: median $(field "$pd" median) ms," \
      "$(ratio "$(field "$pd" median)" "$(field "$vq" median)") x VMPK 256x4's"
  else
    echo "   goals at brindlet-default (our pulse stream):"
    echo "     $(goal "median <= 0.15 x VMPK default" "$bm" "<=" "$(times "$(field "$vd" median)" 0.15)");" \
      "$(goal "median <= 0.65 x VMPK 256x4" "$bm" "<=" "$(times "$(field "$vq" median)" 0.65)")"
    echo "     $(goal "underruns from start (server log) <= 0" "$(field "$bd" srv)" "<=" 0)" \
      "(VMPK 256x4: $(field "$vq" srv))"
  fi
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
echo "xrun columns: srv start = the server's underrun events for the program's stream from its start to the chord's end" \
  "(PulseAudio: \"Implicit underrun of\" lines; PipeWire: pipewire-pulse's per-cycle underrun lines, runs under 50 ms apart" \
  "counted once; none for our own PipeWire node, which pipewire-pulse does not serve); srv all = the same to the end of the presses;" \
  "pw start = the cycles the program's output node had not finished when its driver reported them (the PipeWire daemon's" \
  "profiler, as pw-top's ERR), from the start to the chord's end; prog = the program's own count (--verbose) at the chord's end and at the end."
exit 0
