#!/usr/bin/env bash
# Builds Brindlet and runs its suite on another Debian release, in a chroot of
# it, as a new user of that release would: the project's own install-deps.sh,
# the build with -Werror, then every test but those that need a virtual machine
# (label vm; they run on the host's release). Usage:
#   bash scripts/check-release.sh RELEASE [COMMAND...]
#   bash scripts/check-release.sh RELEASE --base   (makes the clean chroot, prints its folder)
# RELEASE is a Debian suite (bookworm, trixie, sid). COMMAND, run in the
# source folder inside the chroot, defaults to the build and the suite; the
# packages it leaves in build-deb/ (make deb) are copied to build-deb-RELEASE/.
#
# The release's chroot is kept under $BRINDLET_CHROOT_CACHE (/var/cache/brindlet)
# between runs on one machine: RELEASE/ as debootstrap made it (check-deb.sh
# installs into a copy of it), RELEASE-build/ with the build's packages added.
# Each is made anew where there is none. The sources are copied in for each
# run (the working tree, uncommitted changes too) and removed after. Needs
# root and apt's network access.
set -euo pipefail
cd "$(dirname "$0")/.."

release=${1:?usage: check-release.sh RELEASE [COMMAND...]}
shift
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot)" >&2; exit 1; }
case $release in *[!a-z]*) echo "not a release name: $release" >&2; exit 2 ;; esac

cache=${BRINDLET_CHROOT_CACHE:-/var/cache/brindlet}
mkdir -p "$cache"
exec 9>"$cache/$release.lock"
flock 9 # one run at a time per release: they share its chroots

# Removes a tree made by an earlier run, never through a mount still in it.
remove_tree() {
  local dir=$1
  [ -e "$dir" ] || return 0
  if awk -v d="$(realpath "$dir")" '$2 == d || index($2, d "/") == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "$dir still has a mount in it; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$dir"
}

# A minimal chroot of the release, made once; a half-made one is made again.
base=$cache/$release
if [ ! -f "$base/.brindlet-complete" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
  remove_tree "$base"
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
  debootstrap --variant=minbase "$release" "$base" ${mirror:+"$mirror"}
  # Unstable's archive says its index expires within days: a mirror that lags
  # (or a snapshot) would end the canary there. A chroot for tests only.
  case $release in sid | unstable)
    echo 'Acquire::Check-Valid-Until "false";' >"$base/etc/apt/apt.conf.d/99brindlet-canary" ;;
  esac
  printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d" # no services started in a chroot
  chmod +x "$base/usr/sbin/policy-rc.d"
  touch "$base/.brindlet-complete"
fi

if [ "${1:-}" = "--base" ]; then
  echo "$base"
  exit 0
fi

build=$cache/$release-build
if [ ! -f "$build/.brindlet-complete" ]; then
  remove_tree "$build"
  cp -a "$base" "$build"
fi
cp /etc/resolv.conf "$build/etc/resolv.conf"

src=$(mktemp -d "$build/brindlet-src.XXXXXX")
trap 'remove_tree "$src" || true' EXIT
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$src"
inside=/$(basename "$src")

if [ $# -eq 0 ]; then
  # The build and the suite as make test runs them, but for the VM tests.
  set -- bash -c 'set -o pipefail; bash scripts/install-deps.sh && . /etc/os-release && echo "== $PRETTY_NAME" &&
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j "$(nproc)" 2>&1 | tee build.log &&
    echo "== compiler warnings: $(grep -c "warning:" build.log || true)" &&
    ctest --test-dir build -LE vm --output-on-failure -j "$(nproc)"'
fi

# A private mount namespace: the chroot's mounts end with this run, whatever happens.
status=0
unshare -m --propagation private bash -s -- "$build" "$inside" "$@" <<'EOS' || status=$?
set -euo pipefail
R=$1 inside=$2
shift 2
# The chroot's root a mount of its own, as a system's root is: tests make
# mount namespaces of their own there (unshare -m).
mount --bind "$R" "$R"
mount -t proc proc "$R/proc"
mount --rbind /dev "$R/dev"
mount --rbind /sys "$R/sys"
mount -t tmpfs -o mode=1777 tmpfs "$R/tmp"
mount -t tmpfs -o mode=755 tmpfs "$R/run"
mkdir -p "$R/run/lock"
chroot "$R" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb CI="${CI:-}" CCACHE_DISABLE="${CCACHE_DISABLE:-}" \
  bash -c 'cd "$1" && shift && exec "$@"' chroot-run "$inside" "$@"
EOS
if compgen -G "$src/build-deb/*.deb" >/dev/null; then
  mkdir -p "build-deb-$release"
  cp "$src"/build-deb/*.deb "build-deb-$release/"
  echo "package for $release: $(ls build-deb-$release/*.deb)"
fi
# The build's packages are in: later runs start from here.
touch "$build/.brindlet-complete"
exit $status
