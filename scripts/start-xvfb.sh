#!/usr/bin/env bash
# Starts a private X server (Xvfb) for a test or a script and prints its display
# number. Xvfb picks a free display itself and writes its number to fd 3
# (-displayfd), so servers started at the same moment (several test programs,
# several work trees) never race for one. -noreset: Xvfb otherwise forgets the
# lock-key state when its last client leaves.
#   d=$(bash scripts/start-xvfb.sh DIR [Xvfb options...]) && export DISPLAY=":$d"
# DIR receives xvfb.pid (the caller stops the server with kill "$(cat DIR/xvfb.pid)")
# and xvfb.log. Exits 1, with the log on stderr, when the server did not come up.
set -euo pipefail

dir=${1:?usage: start-xvfb.sh DIR [Xvfb options...]}
shift
mkdir -p "$dir"
: >"$dir/xvfb.display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp "$@" \
  3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 </dev/null &
echo $! >"$dir/xvfb.pid"
d=""
for _ in $(seq 1 400); do
  d=$(head -n1 "$dir/xvfb.display" 2>/dev/null || true)
  [ -n "$d" ] && [ -e "/tmp/.X11-unix/X$d" ] && break
  kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$d" ] || [ ! -e "/tmp/.X11-unix/X$d" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
  exit 1
fi
echo "$d"
