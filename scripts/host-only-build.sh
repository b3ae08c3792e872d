#!/usr/bin/env bash
# Builds and tests what a machine without the ARM toolchain, Qt and PostgreSQL can have:
# romlift-cli, the loader engine and window logic, the emulated board's model, testboard and
# their tests, configured with -DBOARDTOOLS_FIRMWARE=OFF -DBOARDTOOLS_STATION=OFF
# -DBOARDTOOLS_WINDOWS=OFF. On a machine that has those tools the script first takes them
# away in a mount namespace of its own (root only; nothing changes outside it): /usr becomes
# an overlay from which every file of their Debian packages (the cross toolchain, Qt 6,
# PostgreSQL's server and client library) is removed. A configure with the defaults must then
# fail, naming what is missing; the host-only one must build and pass its tests.
#   host-only-build.sh [BUILD_DIR]      (default: build-host-only/; CMAKE_ARGS are added)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-host-only}

if [ "${BOARDTOOLS_TAKEN_AWAY:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "host-only-build.sh: needs root for its mount namespace" >&2; exit 2; }
  exec env BOARDTOOLS_TAKEN_AWAY=1 unshare --mount --propagation private "$0" "$build"
fi

overlay=$(mktemp -d)
trap 'rm -rf "$overlay"' EXIT
mkdir "$overlay/upper" "$overlay/work"
packages=$(dpkg-query -W -f='${Package}\n' |
           grep -E '^(gcc|binutils|libnewlib)-arm-none-eabi$|qt6|qmake6|^libpq|^postgresql' || true)
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$overlay/upper,workdir=$overlay/work" /usr
for p in $packages; do
  dpkg -L "$p" | grep '^/usr/' | while read -r f; do
    if [ -f "$f" ] || [ -L "$f" ]; then rm -f "$f"; fi
  done
done
for tool in arm-none-eabi-g++ qmake6 pg_config; do
  if command -v "$tool" >/dev/null; then echo "host-only-build.sh: $tool is still there" >&2; exit 1; fi
done
echo "Taken away for this build:" $packages

# The defaults ask for every part: the configure step must stop and say what is missing.
probe=$(mktemp -d)
if cmake -S "$top" -B "$probe" -G Ninja >"$probe/configure.log" 2>&1; then
  echo "host-only-build.sh: a configure with every part on passed without the tools" >&2
  exit 1
fi
echo "A configure with every part on stops:"
grep -m1 -A3 "CMake Error" "$probe/configure.log" || true
rm -rf "$probe"

cmake -S "$top" -B "$build" -G Ninja -DBOARDTOOLS_FIRMWARE=OFF -DBOARDTOOLS_STATION=OFF \
      -DBOARDTOOLS_WINDOWS=OFF ${CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
