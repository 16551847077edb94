#!/usr/bin/env bash
# Runs a command on a Wayland desktop of its own: weston with its X11 backend
# on a private Xvfb (XTest input sent to that Xvfb reaches weston's seat), with
# Xwayland, and the private PulseAudio daemon of with-test-servers.sh. The
# command gets WAYLAND_DISPLAY, BRINDLET_HOST_DISPLAY (the Xvfb under weston,
# for xdotool and screenshots) and BRINDLET_XWAYLAND_DISPLAY (weston's X server).
#
# Weston numbers its X server from :0 upward by the lock files in /tmp and has
# no option to change that, so runs started together would race for a number:
# each run gets a mount namespace of its own with its own /tmp. What was in
# the machine's /tmp (a checkout, a build folder) stays reachable there through
# a link of the same name; only the X servers' locks and sockets are its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ] && [ "${1:-}" != --private-tmp ]; then
  command -v weston >/dev/null || { echo "with-weston: weston is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  ns=(unshare -m --propagation private)
  [ "$(id -u)" -eq 0 ] || ns=(unshare -r -m --propagation private)
  host_tmp=$(mktemp -d /var/tmp/brindlet-host-tmp.XXXXXX)
  status=0
  "${ns[@]}" bash "$here/with-weston.sh" --private-tmp "$host_tmp" "$@" || status=$?
  rmdir "$host_tmp" 2>/dev/null || true
  exit $status
fi
if [ "$1" = --private-tmp ]; then
  host_tmp=$2
  shift 2
  mount --bind /tmp "$host_tmp"
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for entry in "$host_tmp"/* "$host_tmp"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=$(basename "$entry")
    case $name in .X*-lock | .X11-unix | .ICE-unix | .XIM-unix | .font-unix) continue ;; esac
    ln -s "$entry" "/tmp/$name"
  done
  exec bash "$here/with-test-servers.sh" bash "$here/with-weston.sh" --inside "$@"
fi
shift

log="$XDG_RUNTIME_DIR/weston.log"
weston --backend=x11-backend.so --xwayland --socket=brindlet-wayland --width=1280 --height=1000 \
  --idle-time=0 --log="$log" >"$XDG_RUNTIME_DIR/weston.out" 2>&1 &
weston_pid=$!
trap 'kill $weston_pid 2>/dev/null || true; wait $weston_pid 2>/dev/null || true' EXIT
xwayland=""
for _ in $(seq 1 200); do
  # Until weston has made its log, sed finds no file: no number yet, not a failure.
  xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" 2>/dev/null | head -n1 || true)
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
