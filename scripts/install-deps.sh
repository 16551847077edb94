#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Brindlet needs,
# on Debian 12 and 13 alike. Names are the generic ones both releases have; where
# the releases split a thing into different packages, "a|b" takes the first one
# this release has.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-dev
  # the SVG icon engine: Debian 13 moved Qt's SVG plugins out of the library's package
  'qt6-svg-plugins|libqt6svg6'
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # JACK 2's server and library: named here, libfluidsynth-dev takes them
  # rather than JACK 1's, so adding JACK later removes nothing
  jackd2 libjack-jackd2-dev
  # jack_lsp and the other clients the tests use: their own package from Debian 13 on
  'jack-example-tools|jackd2'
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
  # the privacy tests: a real screen locker, and logind and the screensaver faked on private buses
  i3lock python3-dbusmock
  # the accessibility bus and a screen reader's view of it (scripts/atspi-tree.sh)
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
known() { [ -n "$(apt-cache show --no-all-versions "$1" 2>/dev/null)" ]; }

# The packages to install: of a choice, the first name that is installed or that
# apt knows (false when it knows none).
resolve() {
  missing=()
  local p alt
  for p in "${packages[@]}"; do
    for alt in ${p//|/ }; do
      installed "$alt" && continue 2
      known "$alt" && { missing+=("$alt"); continue 2; }
    done
    unknown=$p
    return 1
  done
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if resolve && [ ${#missing[@]} -eq 0 ]; then exit 0; fi
# The desktop's own updater may hold apt's locks for a while: wait for it.
$SUDO apt-get -o DPkg::Lock::Timeout=300 update -q
resolve || { echo "install-deps: this release has no package named ${unknown//|/ or }" >&2; exit 1; }
[ ${#missing[@]} -eq 0 ] && exit 0
# Never at the price of a package already installed (JACK 2, for one).
bash "$(dirname "$0")/safe-apt-install.sh" "${missing[@]}"
