#!/usr/bin/env bash
# Runs a command on a Wayland desktop of its own: weston with its X11 backend
# on a private Xvfb (XTest input sent to that Xvfb reaches weston's seat), with
# Xwayland, and the private PulseAudio daemon of with-test-servers.sh. The
# command gets WAYLAND_DISPLAY, BRINDLET_HOST_DISPLAY (the Xvfb under weston,
# for xdotool and screenshots) and BRINDLET_XWAYLAND_DISPLAY (weston's X server).
#
# Weston numbers its X server from :0 upward by the lock files in /tmp and has
# no option to change that, so runs started together would race for a number:
# each run gets a mount namespace of its own with its own /tmp.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
  command -v weston >/dev/null || { echo "with-weston: weston is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  ns=(unshare -m --propagation private)
  [ "$(id -u)" -eq 0 ] || ns=(unshare -r -m --propagation private)
  exec "${ns[@]}" bash -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec bash "$0" bash "$1" --inside "${@:2}"' \
    "$here/with-test-servers.sh" "$here/with-weston.sh" "$@"
fi
shift

log="$XDG_RUNTIME_DIR/weston.log"
weston --backend=x11-backend.so --xwayland --socket=brindlet-wayland --width=1280 --height=1000 \
  --idle-time=0 --log="$log" >"$XDG_RUNTIME_DIR/weston.out" 2>&1 &
weston_pid=$!
trap 'kill $weston_pid 2>/dev/null || true; wait $weston_pid 2>/dev/null || true' EXIT
xwayland=""
for _ in $(seq 1 200); do
  xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" 2>/dev/null | head -n1)
  [ -S "$XDG_RUNTIME_DIR/brindlet-wayland" ] && [ -n "$xwayland" ] && break
  kill -0 $weston_pid 2>/dev/null || break
  sleep 0.05
done
if [ ! -S "$XDG_RUNTIME_DIR/brindlet-wayland" ] || [ -z "$xwayland" ]; then
  echo "with-weston: weston did not start:" >&2
  cat "$log" "$XDG_RUNTIME_DIR/weston.out" >&2 || true
  exit 1
fi
# The desktop shell's panel and background are drawn by a client of their own: give it a moment.
sleep 1
export WAYLAND_DISPLAY=brindlet-wayland BRINDLET_HOST_DISPLAY="$DISPLAY" BRINDLET_XWAYLAND_DISPLAY="$xwayland"
status=0
"$@" || status=$?
if [ $status -ne 0 ]; then
  echo "with-weston: the command failed ($status); weston's log:" >&2
  tail -n 30 "$log" >&2 || true
fi
exit $status
