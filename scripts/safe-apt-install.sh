#!/usr/bin/env bash
# Installs Debian packages without ever removing one: apt's plan is simulated
# first (apt-get -s), and when it would remove any installed package nothing is
# installed; the script names the packages apt would remove and, where one is
# known, the alternative to install instead. The real install runs with
# --no-remove, so apt aborts rather than remove anything that the simulation
# did not show. Usage: safe-apt-install.sh PACKAGE...
set -euo pipefail
[ $# -gt 0 ] || exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Set APT_SIMULATE_FILE to a saved `apt-get -s` output to try the check alone.
simulate() {
  if [ -n "${APT_SIMULATE_FILE:-}" ]; then cat "$APT_SIMULATE_FILE"; return; fi
  apt-get -s install --no-install-recommends "$@" 2>&1
}
removals() { awk '/^Remv / { print $2 }'; }

plan=$(simulate "$@") || { echo "$plan" >&2; echo "install-deps: apt cannot install: $*" >&2; exit 1; }
removed=$(removals <<<"$plan" | sort -u | tr '\n' ' ')
if [ -n "$removed" ]; then
  echo "install-deps: stopped, nothing was installed or removed." >&2
  echo "  Installing these packages would make apt remove: $removed" >&2
  # Known alternatives: packages that satisfy the same dependency and live
  # beside what is installed.
  alternatives=()
  for p in $removed; do
    case "$p" in
      jackd2 | libjack-jackd2-0 | libjack-jackd2-dev | qjackctl | pipewire-jack)
        # libfluidsynth-dev wants libjack-dev or libjack-jackd2-dev; apt picks
        # the first, whose library conflicts with JACK 2's.
        alternatives+=(libjack-jackd2-dev) ;;
    esac
  done
  if [ ${#alternatives[@]} -gt 0 ]; then
    mapfile -t alternatives < <(printf '%s\n' "${alternatives[@]}" | sort -u)
    # Only offered when apt's plan with it removes nothing.
    if [ -n "${APT_SIMULATE_FILE:-}" ] || ! simulate "${alternatives[@]}" "$@" | removals | grep -q .; then
      echo "  Install ${alternatives[*]} instead, which keeps them; for example:" >&2
      echo "    ${SUDO:+$SUDO }apt-get install --no-remove ${alternatives[*]} $*" >&2
    else
      echo "  ${alternatives[*]} would not keep them either; choose the packages yourself." >&2
    fi
  else
    echo "  Install the packages yourself choosing alternatives that keep them, for example by" >&2
    echo "  reading: apt-get -s install $*" >&2
  fi
  echo "  Then run this again." >&2
  exit 1
fi
[ -z "${APT_SIMULATE_FILE:-}" ] || { echo "install-deps: the simulated plan removes nothing"; exit 0; }
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-remove --no-install-recommends "$@"
