#!/usr/bin/env bash
# Checks the Debian package on a clean Debian release: takes a copy of the
# release's minimal chroot (scripts/check-release.sh keeps it; CHROOT=dir uses
# that folder instead), installs the package with apt as a user would, checks
# its menu entry, then starts the entry's command under a private X server and
# PulseAudio (scripts/with-test-servers.sh) and checks that Q plays C4. Needs
# root and apt's network access. Usage:
#   bash scripts/check-deb.sh [RELEASE] [PACKAGE]
# RELEASE: bookworm (the default) or trixie. PACKAGE: the release's own, by
# default build-deb/ for this machine's release (make deb) and otherwise
# build-deb-RELEASE/, which is built in that release's chroot when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--play" ]; then
  # Second stage, under the test servers: the chroot's program, started as the menu would.
  R=$2
  exec_line=$(sed -n 's/^Exec=//p' "$R/usr/share/applications/brindlet.desktop")
  pulse_dir=$(dirname "$(dirname "${PULSE_SERVER#unix:}")")
  out=$(mktemp -d)
  unshare -m bash -s <<EOS
set -euo pipefail
mount -t proc proc "$R/proc"
mkdir -p "$R/tmp/.X11-unix" "$R$pulse_dir" "$R/tmp/home"
mount --bind /tmp/.X11-unix "$R/tmp/.X11-unix"
mount --bind "$pulse_dir" "$R$pulse_dir"
chroot "$R" env -i HOME=/tmp/home DISPLAY="$DISPLAY" PULSE_SERVER="$PULSE_SERVER" LANG=C.UTF-8 \
  PATH=/usr/bin:/bin sh -c "exec $exec_line" >"$out/app.log" 2>&1 &
app=\$!
timeout 30 xdotool search --sync --onlyvisible --pid \$app >/dev/null
sleep 2 # the SoundFont loads in the background
parec --raw --format=float32le --channels=1 --rate=48000 -d null.monitor >"$out/sound.raw" &
rec=\$!
sleep 1.5
xdotool keydown q; sleep 1; xdotool keyup q; sleep 0.3
kill -INT \$rec; wait \$rec || true
kill \$app; wait \$app || true
EOS
  python3 - "$out/sound.raw" <<'EOP'
import array, sys
x = array.array("f", open(sys.argv[1], "rb").read())
on = next((i for i, v in enumerate(x) if abs(v) > 0.003), None)
if on is None:
    sys.exit("the installed piano played nothing")
w = x[on + 4800:on + 9600]  # 0.1 s to 0.2 s after the onset
best, lag = -1.0, 0
for k in range(48000 // 1000, 48000 // 60):
    c = sum(w[i] * w[i + k] for i in range(len(w) - k))
    if c > best:
        best, lag = c, k
hz = 48000 / lag
print("installed piano: Q played %.1f Hz (C4 is 261.6 Hz)" % hz)
sys.exit(0 if abs(hz / 261.63 - 1) < 0.03 else 1)
EOP
  exit
fi

release=bookworm
case ${1:-} in *.deb | */*) ;; ?*) release=$1 && shift ;; esac
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot)" >&2; exit 1; }
. /etc/os-release
if [ "$release" = "${VERSION_CODENAME:-}" ]; then
  deb=${1:-$(ls build-deb/brindlet_*.deb 2>/dev/null | head -1 || true)}
  [ -f "$deb" ] || { echo "no package: run make deb first" >&2; exit 1; }
else
  deb=${1:-$(ls "build-deb-$release"/brindlet_*.deb 2>/dev/null | head -1 || true)}
  if [ ! -f "$deb" ]; then
    bash scripts/check-release.sh "$release" make deb
    deb=$(ls "build-deb-$release"/brindlet_*.deb | head -1)
  fi
fi
echo "package: $deb, for $release"

R=${CHROOT:-}
if [ -z "$R" ]; then
  base=$(bash scripts/check-release.sh "$release" --base | tail -1)
  R=$(mktemp -d /tmp/brindlet-chroot.XXXXXX)
  # Ours alone, and no mount is ever left in it (the play stage mounts in a namespace of its own).
  trap 'rm -rf --one-file-system "$R"' EXIT
  cp -a "$base/." "$R/"
fi
cp /etc/resolv.conf "$R/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$R/usr/sbin/policy-rc.d" # no services started in the chroot
chmod +x "$R/usr/sbin/policy-rc.d"
cp "$deb" "$R/tmp/"
chroot "$R" sh -c "export DEBIAN_FRONTEND=noninteractive; apt-get update -q && apt-get install -y -q --reinstall /tmp/$(basename "$deb")"
test -f "$R/usr/share/applications/brindlet.desktop"
echo "installed: $R/usr/share/applications/brindlet.desktop"
bash scripts/with-test-servers.sh bash "$0" --play "$R"
