#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Brindlet needs.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins libgl-dev
  # JACK 2's server and library: named here, libfluidsynth-dev takes them
  # rather than JACK 1's, so adding JACK later removes nothing
  jackd2 libjack-jackd2-dev
  libfluidsynth-dev fluidsynth fluid-soundfont-gm timgm6mb-soundfont
  libasound2-dev libasound2-plugins alsa-utils libpulse-dev libdbus-1-dev
  libx11-dev libx11-xcb-dev libxi-dev libxtst-dev libxkbcommon-dev libxkbcommon-x11-dev
  # the kernel's input devices (system-wide keys on Wayland)
  libevdev-dev
  # a Wayland desktop for the tests (weston with Xwayland) and Qt's Wayland platform
  weston xwayland qt6-wayland
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xdotool x11-utils xauth imagemagick
  pulseaudio pulseaudio-utils
  # our PipeWire node, and the private PipeWire sessions of the tests (pw-dump, pw-cli)
  libpipewire-0.3-dev pipewire pipewire-bin pipewire-pulse wireplumber dbus
  fonts-wqy-microhei
  # reads back the MIDI files the tests record
  python3-mido
  xdg-utils ccache
  # the tests' virtual machine (scripts/run-in-vm.sh); its kernel is only downloaded
  qemu-system-x86 busybox-static kmod xz-utils
  qt6-l10n-tools qt6-tools-dev desktop-file-utils appstream man-db dpkg-dev file
  # the accessibility bus and a screen reader's view of it (scripts/atspi-tree.sh)
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# Never at the price of a package already installed (JACK 2, for one).
bash "$(dirname "$0")/safe-apt-install.sh" "${missing[@]}"
