#!/usr/bin/env bash
# Takes one picture of the screen per keyboard style, with the program started
# as `brindlet --keyboard-style N` (the menu's numbers, 1 to 6):
# BUILD/screenshots/style0.png .. style5.png (styles counted from 0), and one
# per language (English, Chinese locale): lang-en_US.png, lang-zh_CN.png.
# Needs an X display: run it under scripts/with-test-servers.sh, as
# `make screenshot` does.
set -euo pipefail

BUILD=${1:-build}
# The program's option that picks the keyboard style at start.
STYLE_OPTION=${STYLE_OPTION:---keyboard-style}
exe="$BUILD/brindlet"
out="$BUILD/screenshots"
[ -x "$exe" ] || { echo "no program at $exe: build it first" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set: run under scripts/with-test-servers.sh" >&2; exit 1; }
mkdir -p "$out"

status=0
for style in 0 1 2 3 4 5; do
  "$exe" "$STYLE_OPTION" "$((style + 1))" >"$out/style$style.log" 2>&1 &
  pid=$!
  if timeout 20 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
    sleep 1 # the first paint after the window is mapped
    import -window root "$out/style$style.png"
    echo "$out/style$style.png"
  else
    echo "style $style: no window within 20 s (see $out/style$style.log)" >&2
    status=1
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done

# The menus in English and in Chinese, by the locale: lang-en_US.png, lang-zh_CN.png.
for lang in en_US zh_CN; do
  LANG=$lang.UTF-8 "$exe" >"$out/lang-$lang.log" 2>&1 &
  pid=$!
  if timeout 20 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
    sleep 1
    import -window root "$out/lang-$lang.png"
    echo "$out/lang-$lang.png"
  else
    echo "$lang: no window within 20 s (see $out/lang-$lang.log)" >&2
    status=1
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
exit $status
