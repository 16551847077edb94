#!/usr/bin/env bash
# Checks the key settings pop-up under real window managers: for each one
# installed (openbox, icewm, fluxbox, xfwm4), a private Xvfb with that window
# manager, the program, a right click on the key Q, then
#   1. a click on the main window must close the pop-up,
#   2. with the pop-up open again, another application taking the focus must
#      close it (it must not stay on top of that application).
# Screenshots of the open pop-up go to BUILD/screenshots/popup-<wm>.png.
# Usage: bash scripts/popup-wm-check.sh [BUILD]   (needs xdotool, xev, imagemagick)
set -uo pipefail

BUILD=${1:-build}
exe="$BUILD/brindlet"
out="$BUILD/screenshots"
[ -x "$exe" ] || { echo "no program at $exe: build it first" >&2; exit 1; }
mkdir -p "$out"

visible() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
wait_count() { # pid count: waits up to 3 s for that many visible windows
  for _ in $(seq 1 30); do [ "$(visible "$1")" -eq "$2" ] && return 0; sleep 0.1; done
  return 1
}

status=0
for wm in openbox icewm fluxbox xfwm4; do
  command -v "$wm" >/dev/null || { echo "$wm: not installed, skipped"; continue; }
  T=$(mktemp -d /tmp/brindlet-wm.XXXXXX)
  d=$(bash "$(dirname "$0")/start-xvfb.sh" "$T") || { status=1; rm -rf "$T"; continue; }
  xvfb=$(cat "$T/xvfb.pid")
  export DISPLAY=":$d" HOME="$T" XDG_CONFIG_HOME="$T/config" XDG_RUNTIME_DIR="$T"
  chmod 700 "$T"
  # xfwm4 reads its settings over D-Bus (xfconfd): give it a session bus of its own.
  if [ "$wm" = xfwm4 ]; then dbus-run-session -- xfwm4 --compositor=off >"$T/wm.log" 2>&1 & else "$wm" >"$T/wm.log" 2>&1 & fi
  wmpid=$!
  sleep 1.5
  "$exe" --no-sound >"$T/app.log" 2>&1 &
  app=$!
  main=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" | head -1)
  sleep 1
  xdotool windowactivate --sync "$main" 2>/dev/null
  info=$(xwininfo -id "$main") # the client window, below any frame
  X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info")
  # The key Q of style 0: 92 pixels in and 186 down in the client area, which is 491 high below the menu bar.
  qx=$((X + 92)) qy=$((Y + HEIGHT - 491 + 186))
  open_popup() { xdotool mousemove --sync "$qx" "$qy" click 3; wait_count "$app" 2; }

  r1="did not open"
  if open_popup; then
    sleep 0.5
    import -window root "$out/popup-$wm.png"
    xdotool mousemove --sync $((X + 480)) $((Y + HEIGHT - 491 + 40)) click 1
    if wait_count "$app" 1; then r1="closed by a click on the main window"; else r1="STAYED OPEN after a click on the main window"; status=1; fi
  else
    status=1
  fi

  r2="did not open"
  xev -name other-application >/dev/null 2>&1 &
  xevpid=$!
  other=$(timeout 10 xdotool search --sync --onlyvisible --name other-application | head -1)
  xdotool windowactivate --sync "$main" 2>/dev/null
  sleep 0.5
  if open_popup; then
    xdotool windowactivate "$other" 2>/dev/null
    if wait_count "$app" 1; then r2="closed when another application took the focus"; else r2="STAYED ON TOP of another application"; status=1; fi
  else
    status=1
  fi
  echo "$wm: $r1; $r2 (screenshot $out/popup-$wm.png)"

  kill "$xevpid" "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  kill "$wmpid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  while kill -0 "$xvfb" 2>/dev/null; do sleep 0.05; done
  rm -rf "$T"
done
exit $status
