#!/usr/bin/env bash
# Installs every Debian package the library, its example, tests, fuzzer and
# benchmarks need. Safe to run again: packages already present are skipped.
# Prints one line per step, since apt itself is kept quiet and a first install
# takes minutes; waits for another package manager run (automatic updates on a
# new machine) to release its lock instead of failing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-calib3d-dev
  nlohmann-json3-dev libdeflate-dev zlib1g-dev
  libboost-filesystem-dev libboost-locale-dev libboost-system-dev
  libgtest-dev libgmock-dev libbenchmark-dev libomp-dev
)
lock_timeout=900  # seconds to wait for the package manager's lock

step() { echo "install-deps: $*"; }

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  step "all ${#packages[@]} packages present"
  exit 0
fi
step "missing ${#missing[@]} of ${#packages[@]} packages: ${missing[*]}"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
# env after sudo, which would drop the variables; English messages, so that a
# held lock can be told from other failures.
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C
     apt-get -qq -o DPkg::Lock::Timeout="$lock_timeout")

# apt-get install waits for dpkg's lock (the timeout above), but the locks of
# the package lists and of the download cache make apt-get fail at once: try
# again until the lock is free or the same timeout has passed. apt's own output
# is shown only when it fails.
apt_get() {
  local waited=0 errors
  until errors=$("${apt[@]}" "$@" 2>&1 >/dev/null); do
    if ! grep -q 'Could not get lock' <<<"$errors" || [ "$waited" -ge "$lock_timeout" ]; then
      echo "$errors" >&2
      return 1
    fi
    if [ "$waited" -eq 0 ]; then
      step "another package manager run holds the lock; waiting up to $((lock_timeout / 60)) min"
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

step "updating the package lists"
apt_get update
step "installing them (a first install takes a few minutes)"
apt_get install -y --no-install-recommends "${missing[@]}"
step "done"
